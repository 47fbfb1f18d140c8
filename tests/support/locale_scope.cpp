/*
 * Tries several locale names in turn, since installed ones differ between machines.
 */
#include "support/locale_scope.h"

#include <clocale>

namespace tessella::test {

DecimalCommaLocale::DecimalCommaLocale() {
    // Copied at once, because later setlocale calls may overwrite the returned string.
    if (const char* current = std::setlocale(LC_ALL, nullptr)) saved_ = current;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
            name_ = name;
            active_ = true;
            return;
        }
    }
    // A name may have been accepted without a decimal comma, so undo it.
    std::setlocale(LC_ALL, saved_.c_str());
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(LC_ALL, saved_.c_str());
}

}  // namespace tessella::test
