// The definition's numbers written as text by the tools that describe the
// effect (editor descriptions, the controls page). Header only: the plug-in
// itself has no C library to print with.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace effect_definition {

// The shortest text that reads back as the same double.
inline std::string NumberText(double value) {
    char text[40];
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);  // 10000, not 1e+04
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

}  // namespace effect_definition
