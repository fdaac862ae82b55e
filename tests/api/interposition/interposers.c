/* Functions of this program that share their names with functions of
 * libbrastelwick: the exported engine `convert`, and `check_value`, a name
 * the library uses for one of its own helpers.  The program is linked with
 * its symbols exported, so the dynamic linker resolves these names to the
 * program's definitions first.  The library must never reach them: each one
 * reports the call and aborts.
 *
 * This file does not include the public header, whose declaration of
 * `convert` has another signature. */
#include <stdio.h>
#include <stdlib.h>

int convert(void);
int check_value(void);

int convert(void) {
    fputs("the library called the program's convert\n", stderr);
    abort();
}

int check_value(void) {
    fputs("the library called the program's check_value\n", stderr);
    abort();
}

void *program_convert(void) { return (void *)&convert; }
void *program_check_value(void) { return (void *)&check_value; }
