// What a replaced occurrence takes from the content and what is written in its
// place.
//
// A loose strategy finds text whose edges differ from old_string: whole lines
// without their final line break, a trimmed text without the blank lines and
// indentation around it. new_string was written against old_string, edges
// included, so writing it unchanged over such a match adds what the match
// lacks: a doubled line break, blank lines, doubled indentation. The rules
// here take the final line break along with a line-oriented match and drop
// from new_string the edge whitespace that old_string and new_string both
// carry but the replaced text lacks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrell::content_replacer {

// The texts every occurrence of one candidate is fitted against.
struct ReplacementTexts {
  std::string_view old_string;   // the normalised old_string
  std::string_view old_form;     // old_string as the strategy compared it (unescaped for
                                 // escape_normalized)
  std::string_view replacement;  // the text to write (unescaped likewise)
};

struct FittedEdit {
  std::size_t length = 0;  // bytes of content replaced, from the occurrence on
  std::string text;        // what is written in their place
};

// Fits the replacement to the occurrence of a candidate of candidate_length
// bytes at pos in content. The replaced text may take the line feed that
// follows the candidate, but never a byte at or after limit (where the next
// replaced occurrence starts, or the end of the content).
FittedEdit fit_replacement(std::string_view content, std::size_t pos, std::size_t candidate_length,
                           std::size_t limit, const ReplacementTexts& texts);

}  // namespace tavrell::content_replacer
