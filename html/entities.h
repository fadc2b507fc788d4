// Character references in attribute values.
#pragma once

#include <string>
#include <string_view>

namespace trawler {

// Replaces &amp; &lt; &gt; &quot; &apos; and numeric references (&#45;
// &#x2D;) of printable ASCII characters (32 to 126) by the characters they
// stand for; everything else is kept as written.
std::string DecodeCharacterReferences(std::string_view text);

// The same for numeric references of every character but controls and
// surrogates, written in UTF-8 (a page's references of MODERN).
std::string DecodeCharacterReferencesToUtf8(std::string_view text);

}  // namespace trawler
