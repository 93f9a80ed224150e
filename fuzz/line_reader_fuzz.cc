// Feeds arbitrary bytes to the line reader as a list file and checks the
// lines it gives against the plain model of the reading rules.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_files.h"
#include "list/line_reader.h"
#include "support/list_model.h"

using vukro::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the build's Ctrl-Z rule; the rest is the file.
  const bool ctrlZEndsData = (data[0] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto expected = vukro::testing::ModelLines(bytes, ctrlZEndsData);

  vukro::File file = vukro::fuzzing::MemoryFile(bytes);
  vukro::LineReader reader(file, ctrlZEndsData);
  vukro::ShortString line;
  std::size_t count = 0;
  while (!reader.AtEnd()) {
    Check(count < expected.size(), "more lines than the file holds");
    reader.ReadLine(line);
    Check(line.view() == expected[count], "a line differs from the model's");
    ++count;
  }
  Check(count == expected.size(), "fewer lines than the file holds");
  // Once at the end, the reader stays there.
  Check(reader.AtEnd(), "the end did not last");
  return 0;
}
