// The failure reports of the replacement engine: the messages an agent reads
// when its old_string could not be replaced, written so that it can correct the
// next attempt (where the text nearly occurs, which lines match, what to try).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content_replacer/replace.h"
#include "text/search.h"

namespace tavrell::content_replacer {

class ContentIndex;

// The not-found report: the message and, when a window of the content is
// similar enough to old_string, the closest match. content and old_string are
// the texts with "\r\n" already normalised to "\n".
NotFound not_found_report(std::string_view content, std::string_view old_string);
// The same for the content of index, reading the lines and tables it keeps.
NotFound not_found_report(ContentIndex& index, std::string_view old_string);

// The multiple-matches report. pattern is the first ambiguous candidate the
// driver recorded, or the normalised old_string when it recorded none; its
// occurrences give the listed line numbers.
MultipleMatches multiple_matches_report(std::string_view content, std::string_view old_string,
                                        std::string_view pattern);

// The line-by-line comparison of old_string with a window of the content
// ("--- SEARCH\n+++ CLOSEST MATCH\n" and one or two lines per line pair). A
// text longer than 2000 bytes is cut at the last character boundary at or
// before byte 2000 and followed by "\n...(diff truncated)".
std::string comparison_text(std::string_view old_string, std::string_view window);

}  // namespace tavrell::content_replacer
