// Every test of this binary keeps the marks of copies in place in a scratch
// directory of its own, never in the user's or the system's.
#include "support/private_records.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/damage_mark.h"
#include "support/scratch_dir.h"

namespace vukro::testing {
namespace {

std::string gPath;

class PrivateRecords : public ::testing::Environment {
 public:
  void SetUp() override {
    directory_ = std::make_unique<ScratchDir>();
    gPath = directory_->Path("records");
    UseRecordDirectory(gPath);
  }
  void TearDown() override {
    UseRecordDirectory({});
    directory_.reset();
  }

 private:
  std::unique_ptr<ScratchDir> directory_;
};

[[maybe_unused]] const auto* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new PrivateRecords);

}  // namespace

const std::string& PrivateRecordDirectory() { return gPath; }

}  // namespace vukro::testing
