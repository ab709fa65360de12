/* Asks the module for the option name of netcard 1000 and prints it. */
#include <stdio.h>
#include <tarqdet/ncdetect.h>

int main(void) {
    NcDetectChar name[64];
    uint32_t status = NcDetectIdentify(NCDETECT_TYPE_DOZE16, name, 64);
    if (status != NO_ERROR) {
        fprintf(stderr, "consumer: NcDetectIdentify(1000) answered %u\n", (unsigned)status);
        return 1;
    }
    /* The option names are plain ASCII. */
    for (int i = 0; i < 64 && name[i] != 0; ++i) {
        putchar((char)name[i]);
    }
    putchar('\n');
    return 0;
}
