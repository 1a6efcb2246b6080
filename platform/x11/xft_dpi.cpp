#include "platform/x11/xft_dpi.h"

#include "app/display_scale.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double parseDpi(const char *text)
{
    if (text == nullptr)
        return 0.0;
    const char *p = text;
    while (isBlank(*p))
        ++p;
    // Read digit by digit rather than with strtod, which would also take
    // "inf", "0x60" and "1e2", and reads the decimal point of the locale.
    double value = 0.0;
    int digits = 0;
    for (; isDigit(*p); ++p, ++digits)
        value = value * 10.0 + (*p - '0');
    if (*p == '.') {
        double place = 0.1;
        for (++p; isDigit(*p); ++p, ++digits, place /= 10.0)
            value += (*p - '0') * place;
    }
    while (isBlank(*p))
        ++p;
    if (*p != '\0' || digits == 0 || !(value >= MIN_DPI && value <= MAX_DPI))
        return 0.0;
    return value;
}
