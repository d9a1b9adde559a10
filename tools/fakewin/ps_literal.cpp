/*
 * Scans PowerShell text by byte position to recover single-quoted strings and the variables they
 * are assigned to. The quote test underlies everything: its result is both the yes or no and the
 * number of bytes to step over. The literal reader uses it to find the closing quote, and the
 * assignment scan uses the reader's end position to go on behind a literal.
 */
#include "ps_literal.h"

std::size_t single_quote_length(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    if (text[pos] == '\'') return 1;
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xE2 &&
        static_cast<unsigned char>(text[pos + 1]) == 0x80) {
        const unsigned char last = static_cast<unsigned char>(text[pos + 2]);
        if (last >= 0x98 && last <= 0x9B) return 3;
    }
    return 0;
}

std::optional<SingleQuoted> read_single_quoted(std::string_view text, std::size_t pos) {
    const std::size_t opening = single_quote_length(text, pos);
    if (opening == 0) return std::nullopt;
    // Since at refers to literal.end, moving it forward also records where the literal ends.
    SingleQuoted literal{{}, pos + opening};
    std::size_t& at = literal.end;
    while (at < text.size()) {
        const std::size_t quote = single_quote_length(text, at);
        if (quote == 0) {
            literal.value += text[at++];
            continue;
        }
        // Two quotes in a row are content, a lone one closes. For 'it''s' read from 0, the quotes
        // at 3 and 4 add one ' and the quote at 6 closes, giving it's with end 7. The two may be
        // different quote characters.
        const std::size_t second = single_quote_length(text, at + quote);
        if (second == 0) {
            at += quote;
            return literal;
        }
        // The pair stands for its second character, as PowerShell's tokenizer keeps it.
        literal.value.append(text.substr(at + quote, second));
        at += quote + second;
    }
    return std::nullopt;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The colon admits scoped names such as $script:name, and bytes from 0x80 up admit non-ASCII
// letters in UTF-8.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    return pos;
}

bool at_line_end(std::string_view text, std::size_t pos) {
    return pos == text.size() || text[pos] == '\n' || text[pos] == '\r';
}

}  // namespace

Assignments single_quoted_assignments(std::string_view script) {
    Assignments result;
    std::size_t line = 0;
    while (line <= script.size()) {
        // The search for the next line starts here. It moves behind a literal once one is read, so
        // line breaks inside the literal do not start a new line.
        std::size_t resume = line;
        std::size_t at = skip_blanks(script, line);
        if (at < script.size() && script[at] == '$') {
            const std::size_t name_start = ++at;
            while (at < script.size() && is_name_char(script[at])) ++at;
            const std::string_view name = script.substr(name_start, at - name_start);
            at = skip_blanks(script, at);
            if (!name.empty() && at < script.size() && script[at] == '=') {
                at = skip_blanks(script, at + 1);
                if (single_quote_length(script, at) != 0) {
                    std::optional<SingleQuoted> literal = read_single_quoted(script, at);
                    if (!literal) {
                        // Assignments found before the open literal are kept, so a caller must
                        // check the flag as well as the list.
                        result.unterminated = true;
                        return result;
                    }
                    // A literal followed by more code, as in $a = 'x' + $b, is not recorded
                    // because it is not the whole value, but it is still skipped.
                    if (at_line_end(script, skip_blanks(script, literal->end))) {
                        result.found.push_back({std::string(name), std::move(literal->value)});
                    }
                    resume = literal->end;
                }
            }
        }
        const std::size_t newline = script.find('\n', resume);
        if (newline == std::string_view::npos) break;
        line = newline + 1;
    }
    return result;
}
