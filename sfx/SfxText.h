/* Texts of the self-extractor that reach the terminal or a program: the
 * filter every stored text goes through before it is printed, and the
 * stored command line made into the argument vector that runs. */
#ifndef TOVRIK_SFXTEXT_H
#define TOVRIK_SFXTEXT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The text (len bytes, it may hold zeros) as it may be printed: C0 controls,
 * DEL, C1 controls (U+0080 to U+009F), the marks that reorder text on the
 * screen (U+202A to U+202E, U+2066 to U+2069) and bytes that are not UTF-8
 * become '?'. With keep_lines, line breaks (LF or CR LF) stay, as LF. A new
 * string, NULL when memory ran out. */
char* sfx_printable(const char* text, size_t len, int keep_lines);

/* Writes the printable form of the zero-ended text into out (cap bytes, at
 * least 1), cut short when it does not fit; returns out. */
char* sfx_printable_into(char* out, size_t cap, const char* text);

/* The argument vector of the stored command line (len bytes). With a '|'
 * outside double quotes, the text in front of it is the program's name and
 * the words behind it its arguments; without one, the first word is the
 * program. Blanks separate words and double quotes group them. Only then
 * is "><" replaced by folder (with a '/' after it) inside each word, so a
 * folder holding blanks, quotes or '|' is never split. A NULL-ended vector
 * (free with sfx_free_words), NULL when there is no program or memory ran
 * out (*count then says which: 0 no program, -1 memory). */
char** sfx_command_words(const char* line, size_t len, const char* folder, int* count);
void sfx_free_words(char** words);

/* The words as the terminal shows them: each printable and in single
 * quotes, a quote inside written '\'' as a shell would take it, separated
 * by blanks. A new string, NULL when memory ran out. */
char* sfx_quoted_words(char* const* words);

#ifdef __cplusplus
}
#endif

#endif
