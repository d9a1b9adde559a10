#pragma once
// Reading values back out of PowerShell script text, the way PowerShell's tokenizer reads them.
//
// A single-quoted literal ends at the first single quote that is not doubled; a doubled one stands
// for one quote character; nothing else is special and line breaks are kept. PowerShell counts
// U+2018, U+2019, U+201A and U+201B as single quotes too (they end a literal just like '), so a
// program that doubles only the apostrophe still breaks on a value containing them, and these
// functions show that.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Length in bytes of the single quote character that starts at POS, or 0 if there is none there.
std::size_t single_quote_length(std::string_view text, std::size_t pos);

struct SingleQuoted {
    std::string value;  // decoded
    std::size_t end;    // just past the closing quote
};

// The literal whose opening quote is at POS; nullopt if it is never closed.
std::optional<SingleQuoted> read_single_quoted(std::string_view text, std::size_t pos);

struct Assignment {
    std::string variable;  // without '$'
    std::string value;
};

struct Assignments {
    std::vector<Assignment> found;
    // A literal that is opened and never closed: PowerShell would reject the whole script.
    bool unterminated = false;
};

// Every line of the form `$name = '<literal>'` (blanks allowed around the parts, nothing after the
// literal), in order. A literal that spans lines is read as one, and its content is never taken for
// further assignments.
Assignments single_quoted_assignments(std::string_view script);
