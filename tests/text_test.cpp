// Byte-to-code-point offsets of long texts, across the index's block edges.
#include "zelvar_service/text.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvar {
namespace {

TEST(CodepointIndexTest, EveryBoundaryMapsToTheCodePointsBeforeIt) {
  // One-, two-, three- and four-byte characters, so that characters
  // straddle the block edges at every phase; lengths around the edges.
  const std::string unit = "aä€😀Straße ";
  for (size_t length : {0, 1, 63, 64, 65, 127, 128, 129, 1000}) {
    std::string text;
    while (text.size() < length) text += unit;
    const CodepointIndex index(text);
    for (size_t byte = 0; byte <= text.size(); ++byte) {
      const bool boundary =
          byte == text.size() || (static_cast<unsigned char>(text[byte]) & 0xC0) != 0x80;
      if (!boundary) continue;
      ASSERT_EQ(index.to_codepoint(byte), codepoint_length(std::string_view(text).substr(0, byte)))
          << "length " << text.size() << ", byte " << byte;
    }
  }
}

}  // namespace
}  // namespace zelvar
