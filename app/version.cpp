/*
 * Supplies the program's version text, which main prefixes with "v".
 */
#include "app/version.h"

const char* getProjectVersion()
{
    return "1.1.33";
}
