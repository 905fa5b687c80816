// The GEGL operation's own cost on a big 16-bit image, as the benchmarks
// measure it: the graph through ostrel:strata less the same graph without it.
#pragma once

#include <gegl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timing.h"

namespace gegl_timing {

constexpr int kWidth = 6000, kHeight = 4000;

using bench_timing::Seconds;

// 6000x4000 noise, opaque, "R'G'B'A u16"; the caller unrefs it.
inline GeglBuffer* NoisyImage() {
    const Babl* format = babl_format("R'G'B'A u16");
    const GeglRectangle rect{0, 0, kWidth, kHeight};
    GeglBuffer* input = gegl_buffer_new(&rect, format);
    std::vector<uint16_t> pixels(size_t{kWidth} * kHeight * 4);
    uint32_t state = 1;
    for (size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        pixels[i] = (i % 4 == 3) ? 65535 : static_cast<uint16_t>(state >> 8);
    }
    gegl_buffer_set(input, &rect, 0, format, pixels.data(), GEGL_AUTO_ROWSTRIDE);
    return input;
}

// Wall time of one graph from `input` to a buffer, through ostrel:strata
// when `effect`, at Width 1 and `mode_nick` when `width_1`, else at the
// defaults.
// `spread`, when given, gets bench_timing::Spread of the processing (read
// before the graph and its threads are gone).
inline double GraphSeconds(GeglBuffer* input, bool effect, bool width_1, const char* mode_nick,
                           double* spread = nullptr) {
    GeglNode* graph = gegl_node_new();
    GeglNode* source =
        gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, nullptr);
    GeglNode* node = nullptr;
    if (effect) {
        node = gegl_node_new_child(graph, "operation", "ostrel:strata", nullptr);
        if (width_1) {
            GParamSpec* mode_property = gegl_node_find_property(node, "mode");
            GEnumValue* mode =
                g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(mode_property)->enum_class, mode_nick);
            if (mode == nullptr) {
                std::fprintf(stderr, "ostrel:strata has no mode %s\n", mode_nick);
                std::exit(2);
            }
            gegl_node_set(node, "width", 1, "mode", mode->value, nullptr);
        }
    }
    GeglBuffer* output = nullptr;
    GeglNode* sink =
        gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer", &output, nullptr);
    if (effect) {
        gegl_node_link_many(source, node, sink, nullptr);
    } else {
        gegl_node_link(source, sink);
    }
    const auto before = bench_timing::ThreadCpu();
    const auto start = std::chrono::steady_clock::now();
    gegl_node_process(sink);
    const double seconds = Seconds(start);
    if (spread != nullptr) *spread = bench_timing::Spread(before, bench_timing::ThreadCpu());
    if (output == nullptr) {
        std::fprintf(stderr, "the graph through %s gave no output\n",
                     effect ? "ostrel:strata" : "nothing");
        std::exit(2);
    }
    g_object_unref(output);
    g_object_unref(graph);
    return seconds;
}

// The operation's own cost: the graph through it less the graph without.
inline double OwnSeconds(GeglBuffer* input, bool width_1, const char* mode_nick) {
    const double copy = GraphSeconds(input, false, false, nullptr);
    return GraphSeconds(input, true, width_1, mode_nick) - copy;
}

}  // namespace gegl_timing
