// The frei0r filter as a careless host could drive it: an instance of a small
// size, any parameter set to any value of its type (doubles NaN, infinite or
// out of range, strings of any bytes or none, colours likewise), then one
// frame. After every setting each parameter reads back in range, and setting
// what was read back changes nothing; the frame writes nothing outside the
// output frame, leaves a separate input as it was, and painted in place gives
// the same pixels.
//
// The input, read front to back (missing bytes read as zero):
//   u16     width, u16 height: value % 129 each, the height then cut to keep
//           the frame within 8192 pixels
//   byte    bit 0: the frame painted in place too (input and output one
//           buffer), after it is painted apart
//   byte    settings n (value % 32), then n times:
//             byte  parameter: value % (count + 4) - 2, so some are outside
//             byte  value kind: even, one of the special doubles below
//                   (kind / 2 % the table's size); odd, raw bytes
//             then for a double or boolean 8 raw bytes (raw kind only); for a
//             colour 3 x 4 raw bytes of floats (raw) or three specials; for
//             a string a length byte and that many bytes (255: a null string)
//   rest    the input frame's bytes, repeated as often as the frame needs
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "tests/fuzz/fuzz_input.h"

namespace {

using ostrel_fuzz::FuzzInput;

constexpr unsigned kMaxSide = 128;
constexpr unsigned kMaxPixels = 8192;
constexpr size_t kGuardPixels = 16;
constexpr uint32_t kGuard = 0xA5C3E10Fu;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kSpecials[] = {std::numeric_limits<double>::quiet_NaN(),
                            kInf,
                            -kInf,
                            -0.0,
                            0.0,
                            1.0,
                            0.5,
                            std::nextafter(1.0, 2.0),
                            std::nextafter(0.0, -1.0),
                            std::numeric_limits<double>::denorm_min(),
                            -1.0,
                            2.0,
                            1e300,
                            -1e300,
                            0.4999999999999999,
                            static_cast<double>(std::numeric_limits<float>::max())};
constexpr size_t kSpecialCount = sizeof(kSpecials) / sizeof(kSpecials[0]);

struct Filter {
    int (*init)();
    void (*get_plugin_info)(f0r_plugin_info_t*);
    void (*get_param_info)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*set_param_value)(f0r_instance_t, f0r_param_t, int);
    void (*get_param_value)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
};

Filter filter;
std::vector<int> types;  // each parameter's frei0r type

[[noreturn]] void Fail(const std::string& what) {
    fprintf(stderr, "frei0r_fuzzer: %s\n", what.c_str());
    abort();
}

template <typename Function>
void Find(void* library, const char* name, Function* function) {
    void* symbol = dlsym(library, name);
    if (!symbol) Fail(std::string("the filter exports no ") + name);
    *function = reinterpret_cast<Function>(symbol);
}

double ReadDouble(FuzzInput& in) {
    const uint64_t bits = uint64_t{in.U32()} | (uint64_t{in.U32()} << 32);
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

float ReadFloat(FuzzInput& in) {
    const uint32_t bits = in.U32();
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

bool InUnitRange(double value) { return value >= 0.0 && value <= 1.0; }

// Every parameter as the instance answers now, checked to be in range, as a
// text that tells two answers apart.
std::string ReadAll(f0r_instance_t instance) {
    std::string all;
    for (size_t index = 0; index < types.size(); ++index) {
        const std::string where = "parameter " + std::to_string(index);
        char text[96];
        switch (types[index]) {
            case F0R_PARAM_DOUBLE:
            case F0R_PARAM_BOOL: {
                double value = -7.0;
                filter.get_param_value(instance, &value, static_cast<int>(index));
                if (!InUnitRange(value)) Fail(where + " reads " + std::to_string(value));
                if (types[index] == F0R_PARAM_BOOL && value != 0.0 && value != 1.0)
                    Fail(where + ", a boolean, reads " + std::to_string(value));
                snprintf(text, sizeof text, "%a;", value);
                break;
            }
            case F0R_PARAM_COLOR: {
                f0r_param_color_t color{-7.0f, -7.0f, -7.0f};
                filter.get_param_value(instance, &color, static_cast<int>(index));
                if (!InUnitRange(color.r) || !InUnitRange(color.g) || !InUnitRange(color.b))
                    Fail(where + " reads a colour outside [0, 1]");
                snprintf(text, sizeof text, "%a,%a,%a;", color.r, color.g, color.b);
                break;
            }
            case F0R_PARAM_STRING: {
                f0r_param_string value = nullptr;
                filter.get_param_value(instance, &value, static_cast<int>(index));
                if (value == nullptr || strnlen(value, 64) == 0 || strnlen(value, 64) == 64)
                    Fail(where + " reads no entry name");
                snprintf(text, sizeof text, "%s;", value);
                break;
            }
            default:
                Fail(where + " has an unknown type");
        }
        all += text;
    }
    return all;
}

// Sets each parameter to what it reads: a host saving and restoring a
// project. Nothing may change.
void SetEachToItsValue(f0r_instance_t instance) {
    for (size_t index = 0; index < types.size(); ++index) {
        const int i = static_cast<int>(index);
        if (types[index] == F0R_PARAM_COLOR) {
            f0r_param_color_t color{};
            filter.get_param_value(instance, &color, i);
            filter.set_param_value(instance, &color, i);
        } else if (types[index] == F0R_PARAM_STRING) {
            f0r_param_string value = nullptr;
            filter.get_param_value(instance, &value, i);
            const std::string copy = value ? value : "";
            char* text = const_cast<char*>(copy.c_str());
            filter.set_param_value(instance, &text, i);
        } else {
            double value = 0.0;
            filter.get_param_value(instance, &value, i);
            filter.set_param_value(instance, &value, i);
        }
    }
}

void SetOne(f0r_instance_t instance, FuzzInput& in) {
    const int index = static_cast<int>(in.Byte() % (types.size() + 4)) - 2;
    const uint8_t kind = in.Byte();
    const bool raw = (kind & 1) != 0;
    const double special = kSpecials[kind / 2 % kSpecialCount];
    // Outside the table the type is any: a double is as good as another.
    const int type =
        index >= 0 && static_cast<size_t>(index) < types.size() ? types[index] : F0R_PARAM_DOUBLE;
    switch (type) {
        case F0R_PARAM_COLOR: {
            f0r_param_color_t color;
            if (raw) {
                color.r = ReadFloat(in);
                color.g = ReadFloat(in);
                color.b = ReadFloat(in);
            } else {
                color.r = static_cast<float>(special);
                color.g = static_cast<float>(kSpecials[(kind / 2 + 1) % kSpecialCount]);
                color.b = static_cast<float>(kSpecials[(kind / 2 + 5) % kSpecialCount]);
            }
            filter.set_param_value(instance, &color, index);
            return;
        }
        case F0R_PARAM_STRING: {
            const uint8_t length = in.Byte();
            std::string bytes;
            for (int i = 0; i < length % 255; ++i) bytes += static_cast<char>(in.Byte());
            char* text = length == 255 ? nullptr : const_cast<char*>(bytes.c_str());
            filter.set_param_value(instance, &text, index);
            return;
        }
        default: {
            double value = raw ? ReadDouble(in) : special;
            filter.set_param_value(instance, &value, index);
            return;
        }
    }
}

void CheckGuards(const std::vector<uint32_t>& frame, size_t pixels) {
    for (size_t i = 0; i < kGuardPixels; ++i) {
        if (frame[i] != kGuard || frame[kGuardPixels + pixels + i] != kGuard)
            Fail("the update wrote outside the output frame");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Loaded for the whole run: the fuzzer counts coverage in the module's memory.
    void* library = dlopen(OSTREL_FREI0R_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!library) Fail(std::string("cannot load the filter: ") + dlerror());
    Find(library, "f0r_init", &filter.init);
    Find(library, "f0r_get_plugin_info", &filter.get_plugin_info);
    Find(library, "f0r_get_param_info", &filter.get_param_info);
    Find(library, "f0r_construct", &filter.construct);
    Find(library, "f0r_destruct", &filter.destruct);
    Find(library, "f0r_set_param_value", &filter.set_param_value);
    Find(library, "f0r_get_param_value", &filter.get_param_value);
    Find(library, "f0r_update", &filter.update);
    if (!filter.init()) Fail("f0r_init failed");
    f0r_plugin_info_t info{};
    filter.get_plugin_info(&info);
    if (info.num_params <= 0) Fail("the filter has no parameters");
    for (int index = 0; index < info.num_params; ++index) {
        f0r_param_info_t param{};
        filter.get_param_info(&param, index);
        types.push_back(param.type);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const unsigned width = in.U16() % (kMaxSide + 1);
    const unsigned height = std::min(in.U16() % (kMaxSide + 1), kMaxPixels / std::max(width, 1u));
    const bool in_place = (in.Byte() & 1) != 0;

    f0r_instance_t instance = filter.construct(width, height);
    if (instance == nullptr) {
        if (width != 0 && height != 0) Fail("no instance for a small frame");
        return 0;
    }
    const std::string defaults = ReadAll(instance);
    SetEachToItsValue(instance);
    if (ReadAll(instance) != defaults) Fail("setting the defaults to themselves changed them");

    const int settings = in.Byte() % 32;
    for (int i = 0; i < settings; ++i) {
        SetOne(instance, in);
        const std::string now = ReadAll(instance);
        SetEachToItsValue(instance);
        if (ReadAll(instance) != now)
            Fail("setting the parameters to what they read changed them:\n  " + now + "\n  " +
                 ReadAll(instance));
    }

    // Each frame between guards, in one block, so that a stray write lands
    // in the guards before it leaves the block.
    const size_t pixels = size_t{width} * height;
    std::vector<uint32_t> input(pixels + 2 * kGuardPixels, kGuard);
    std::vector<uint32_t> output(pixels + 2 * kGuardPixels, kGuard);
    const uint8_t* bytes = in.rest();
    const size_t byte_count = in.rest_size();
    for (size_t i = 0; i < pixels * 4; ++i) {
        reinterpret_cast<uint8_t*>(&input[kGuardPixels])[i] =
            byte_count ? bytes[i % byte_count] : 0;
    }
    const std::vector<uint32_t> input_before = input;
    filter.update(instance, 0.0, &input[kGuardPixels], &output[kGuardPixels]);
    CheckGuards(output, pixels);
    if (input != input_before) Fail("the update wrote into its input");
    if (in_place) {
        filter.update(instance, 0.0, &input[kGuardPixels], &input[kGuardPixels]);
        CheckGuards(input, pixels);
        if (input != output) Fail("the frame painted in place differs from the one painted apart");
    }
    filter.destruct(instance);
    return 0;
}
