// Every test of this binary keeps the marks of copies in place in a scratch
// directory of its own, never in the user's or the system's.
#include <gtest/gtest.h>

#include <memory>

#include "platform/damage_mark.h"
#include "support/scratch_dir.h"

namespace vukro::testing {
namespace {

class PrivateRecords : public ::testing::Environment {
 public:
  void SetUp() override {
    directory_ = std::make_unique<ScratchDir>();
    UseRecordDirectory(directory_->Path("records"));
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
}  // namespace vukro::testing
