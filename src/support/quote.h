#pragma once
#include <string>
#include <string_view>

namespace quorva::support {

// Go-style %q: double quotes; \" and \\; \a \b \f \n \r \t \v; \xNN for bytes
// that are not valid UTF-8; \uNNNN / \UNNNNNNNN for unprintable characters.
std::string quote(std::string_view text);

// Whether terminalText() keeps "\n" as it is: for a message of several lines,
// where only what could rewrite the terminal must go.
enum class LineBreaks { escape, keep };

// Text from outside (a platform's answer, a file name, a request path) made
// safe to print on a terminal: control characters (C0, DEL, C1, also as lone
// bytes 0x80-0x9F that are not UTF-8) and the characters that reorder text
// (bidirectional overrides, embeddings and isolates) are escaped as quote()
// escapes them, so none can move the cursor, forge a line or recolour what
// follows. All other text, backslashes, quotes and other bytes included, is
// kept as it is.
std::string terminalText(std::string_view text, LineBreaks lineBreaks = LineBreaks::escape);

// `text` as one word for a POSIX shell: as it is when it holds only characters
// no shell treats specially, else in single quotes (a ' within as '\'').
std::string shellWord(std::string_view text);

// A letter, mark, number, punctuation or symbol, or the ASCII space: what quote() keeps as it is.
bool isPrintable(char32_t rune);

}  // namespace quorva::support
