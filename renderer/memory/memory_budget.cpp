/*
 * Reports the machine's physical memory and turns a refusal from the allocation guard into a
 * message that gives its sizes in whole mebibytes.
 */
#include "renderer/memory/memory_budget.h"

#include <unistd.h>

namespace ostrel_render {
uint64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // A failed or nonsensical answer from sysconf gives UINT64_MAX, never zero.
    if (pages <= 0 || page_size <= 0) return UINT64_MAX;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

std::string Mebibytes(double bytes) {
    // Rounds to the nearest mebibyte: 1,572,864 bytes is 1.5 MiB and shows as 2 MiB, and anything
    // under 524,288 bytes shows as 0 MiB.
    return std::to_string(static_cast<unsigned long long>(bytes / (1024.0 * 1024.0) + 0.5)) +
           " MiB";
}

std::string RefusedAllocationText(const RefusedAllocation& refused, uint64_t memory_budget,
                                  const char* doing) {
    const std::string budget = Mebibytes(static_cast<double>(memory_budget));
    // A refusal by the whole budget has no single size worth naming, so only the budget is stated.
    if (refused.over_total) {
        return std::string(doing) + " needed more memory than the budget of " + budget +
               "; too large to render (--memory-limit sets the budget)";
    }
    return std::string(doing) + " asked for " + Mebibytes(static_cast<double>(refused.bytes)) +
           " at once, more than the budget of " + budget +
           "; too large to render (--memory-limit sets the budget)";
}

}  // namespace ostrel_render
