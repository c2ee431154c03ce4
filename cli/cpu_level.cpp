/*
 * Settles which kernel level the filter runs at and passes the choice on through the process
 * environment. A requested name wins over the variable; either one is parsed, compared with what
 * the processor offers and written back to the variable. With neither given, the environment stays
 * untouched and the level reported is the offered one after the environment's cap.
 */
#include "cpu_level.h"

#include <cstdlib>
#include <stdexcept>

#include "options.h"
#include "platform/kernel_level.h"

namespace ondrel6cli {

namespace {

constexpr const char* kVariable = "ONDREL6_CPU";

void SetVariable(const char* value) {
#ifdef _WIN32
    _putenv_s(kVariable, value);
#else
    // The 1 overwrites an existing value; with 0, a variable already set would win over --cpu.
    setenv(kVariable, value, 1);
#endif
}

}  // namespace

std::string KernelLevelNames() {
    std::string names;
    // Relies on the levels being numbered from 0 without gaps.
    for (int32_t l = 0; l <= static_cast<int32_t>(platform::kHighestKernelLevel); ++l) {
        if (!names.empty()) names += ", ";
        names += platform::KernelLevelName(static_cast<platform::KernelLevel>(l));
    }
    return names;
}

std::string KernelLevelInUse() {
    return platform::KernelLevelName(
        platform::CappedKernelLevel(platform::OfferedKernelLevel(), platform::KernelLevelCapFromEnvironment()));
}

std::string ChooseKernelLevel(const std::string& requested) {
    std::string name = requested;
    std::string source = "--cpu";
    if (name.empty()) {
        const char* value = std::getenv(kVariable);
        // Only an unset variable ends here; one set to an empty string goes on to the parser.
        if (value == nullptr) return KernelLevelInUse();
        name = value;
        source = kVariable;
    }
    platform::KernelLevel level;
    if (!platform::ParseKernelLevel(name.c_str(), &level))
        throw UsageError(source + " \"" + name + "\" names no kernel level (" + KernelLevelNames() + ")");
    const platform::KernelLevel offered = platform::OfferedKernelLevel();
    if (!platform::AtLeast(offered, level))
        throw std::runtime_error(source + " " + name + ": this processor offers kernel levels up to " +
                                 platform::KernelLevelName(offered));
    SetVariable(name.c_str());
    return name;
}

}  // namespace ondrel6cli
