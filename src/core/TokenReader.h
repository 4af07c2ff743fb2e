#pragma once
// Splits one line into tokens at a caller-given set of delimiter characters; a token that
// begins with a double quote runs to the next double quote and may hold delimiters.
//
// The reader's state is global: the caller sets ParseText and ParsePos (1 for the first
// character) before the first token. Callers append ParseCRLF to their delimiter sets and
// a carriage return to the text, so the last token ends at a delimiter.
#include <cstdint>
#include <string>
#include <string_view>

extern std::string ParseText;
extern int32_t ParsePos;
extern const std::string ParseCRLF;  // "\r\n"

// The character at the parse position ('\0' outside the text).
char ParsePeekChar();
// The same, and the position moves on by one.
char ParseNextChar();

// The next token (empty at the end of the text). A quoted token loses its two quotes;
// any other token takes the current character and runs up to the next delimiter. The
// delimiters after the token are skipped.
void ReadToken(std::string_view delimiters, std::string& token);
std::string ReadToken(std::string_view delimiters);
