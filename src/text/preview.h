// Short previews of a text in messages and representations: the head of the
// text and "..." when it was longer than the limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrell::text {

// What a preview's limit counts when it cuts. The "..." mark always follows
// when the text has more than limit bytes, whatever the cut counts, so a short
// line of wide characters cut by code points is shown whole and still marked.
enum class PreviewCut {
  CodePoints,  // the first limit code points
  Bytes,       // the first limit bytes; a cut that would fall inside a
               // character moves back to that character's start, so the
               // preview stays valid UTF-8
};

// Appends the preview of s to out.
void append_preview(std::string& out, std::string_view s, std::size_t limit, PreviewCut cut);

}  // namespace tavrell::text
