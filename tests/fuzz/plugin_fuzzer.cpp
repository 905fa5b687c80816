// The effect module through the stand-in host, as a careless or hostile host
// could drive it: any depth, a small frame with row padding and any pixels
// (at 32 bits any float: NaN, infinities, denormals, huge values), every
// control's stored value in range or out of it, any down-sampling factors,
// and at most one host call failing. After every run the host's books
// balance, the input is as it was, and the output world's row padding is
// untouched. A frame rendered without failures is rendered again with other
// bytes in the input's row padding: the same output, or the effect read the
// padding as pixels.
//
// The input, read front to back (missing bytes read as zero):
//   byte    depth: 8, 16 or 32 bits (value % 3)
//   u16     width, u16 height: value % 257 each, the height then cut to keep
//           the frame within 8192 pixels
//   byte    extra row padding of the input, in pixels (value % 16)
//   byte    factors: bit 0 clear, 1 / (1 + den % 16) on each axis; set, the
//           raw bytes below as they are, a zero denominator included
//   4 bytes x numerator, x denominator, y numerator, y denominator
//   byte    failing service: 0 none, else the (value - 1) % n-th service that
//           can fail without the host keeping what it lent
//   u16     which call of it fails, from 1
//   byte    bit 0 null result, bits 1-3 the code (a table below); success
//           (0) only where the host hands something out, a null then
//   byte    control announced as changed by the user (0: a plain UI update)
//   16 x    per control from index 1: a mode byte and an i32. A colour takes
//           the i32's bytes as alpha, red, green, blue. Otherwise mode bit 0
//           clear stores the i32 folded into the control's valid range, set
//           stores it as it is.
//   rest    the pixels' bytes, repeated as often as the frame needs
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "standin_host/host.h"
#include "standin_host/standin_host.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using ostrel_fuzz::FuzzInput;
using standin::Service;

constexpr int kControlRecords = 16;
constexpr A_long kMaxSide = 256;
// A negative Edge Thickness (out of range, but storable) grows every run's
// rectangle past the frame, so each run repaints the whole frame: the time
// goes with the square of the pixel count. Small frames keep that bounded.
constexpr A_long kMaxPixels = 8192;

std::unique_ptr<standin::PluginModule> module;

[[noreturn]] void Fail(const std::string& what) {
    fprintf(stderr, "plugin_fuzzer: %s\n", what.c_str());
    abort();
}

void CheckBooks(const standin::Host& host, const char* when) {
    const std::vector<std::string> problems = host.Problems();
    if (problems.empty()) return;
    std::string text = std::string("the books do not balance ") + when + ":";
    for (const std::string& problem : problems) text += "\n  " + problem;
    Fail(text);
}

// Services whose failure the host settles by keeping what it lent (a refused
// check-in) unbalance the books by design; every other one may fail.
std::vector<Service> FailableServices() {
    std::vector<Service> services;
    for (int s = 0; s < standin::kServiceCount; ++s) {
        const Service service = static_cast<Service>(s);
        if (service != Service::CheckinParam && service != Service::CheckinLayerPixels)
            services.push_back(service);
    }
    return services;
}

// A "failure" that answers success with nothing done is a host that lies
// (a parameter not added, a definition not filled), which the effect cannot
// tell; answering success with a null it can, where something is handed out.
bool HandsSomethingOut(Service service) {
    return service == Service::AcquireSuite || service == Service::CheckoutLayerPixels ||
           service == Service::CheckoutOutput || service == Service::GetPixelFormat;
}

struct ControlRecord {
    uint8_t mode;
    int32_t value;
};

A_long ValueFor(const standin::ControlInfo& control, const ControlRecord& record) {
    if ((record.mode & 1) != 0 || control.valid_max < control.valid_min) return record.value;
    const int64_t span = int64_t{control.valid_max} - control.valid_min + 1;
    const int64_t offset = (int64_t{record.value} % span + span) % span;
    return static_cast<A_long>(control.valid_min + offset);
}

// The input frame: `extra` pixels of padding beyond the host's own on every
// row, which the effect must neither read as pixels nor write.
std::unique_ptr<host_arithmetic::World> MakeInput(PF_PixelFormat format, A_long width,
                                                  A_long height, A_long extra, const uint8_t* bytes,
                                                  size_t size) {
    std::unique_ptr<host_arithmetic::World> world =
        host_arithmetic::World::Allocate(width + extra, height, format);
    if (!world) Fail("cannot allocate the input frame");
    const size_t total = static_cast<size_t>(world->rowbytes()) * static_cast<size_t>(height);
    unsigned char* data = world->Row<unsigned char>(0);
    for (size_t i = 0; i < total; ++i) data[i] = size ? bytes[i % size] : 0;
    PF_EffectWorld* effect_world = world->effect_world();
    effect_world->width = width;
    effect_world->extent_hint = PF_LRect{0, 0, width, height};
    return world;
}

size_t RowSize(const host_arithmetic::World& world) {
    return static_cast<size_t>(world.width()) *
           host_arithmetic::BytesPerPixel(world.pixel_format());
}

void ScrambleRowPadding(host_arithmetic::World* world) {
    for (A_long y = 0; y < world->height(); ++y) {
        unsigned char* row = world->Row<unsigned char>(y);
        for (size_t i = RowSize(*world); i < static_cast<size_t>(world->rowbytes()); ++i)
            row[i] ^= 0x5A;
    }
}

bool SamePixels(const host_arithmetic::World& first, const host_arithmetic::World& second) {
    if (first.width() != second.width() || first.height() != second.height()) return false;
    for (A_long y = 0; y < first.height(); ++y) {
        if (memcmp(first.Row<unsigned char>(y), second.Row<unsigned char>(y), RowSize(first)) != 0)
            return false;
    }
    return true;
}

void CheckOutputPadding(const host_arithmetic::World& output) {
    const size_t row_size = RowSize(output);
    for (A_long y = 0; y < output.height(); ++y) {
        const unsigned char* row = output.Row<unsigned char>(y);
        for (size_t i = row_size; i < static_cast<size_t>(output.rowbytes()); ++i) {
            if (row[i] != standin::kUntouchedByte) {
                Fail("the effect wrote into the padding of output row " + std::to_string(y) +
                     " at byte " + std::to_string(i));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    module = standin::PluginModule::Load(standin::DefaultPluginPath(), &error);
    if (!module) Fail("cannot load the effect: " + error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<Service> failable = FailableServices();
    static const PF_Err kCodes[] = {PF_Err_OUT_OF_MEMORY,
                                    PF_Err_INTERNAL_STRUCT_DAMAGED,
                                    PF_Err_BAD_CALLBACK_PARAM,
                                    PF_Err_INVALID_CALLBACK,
                                    PF_Interrupt_CANCEL,
                                    PF_Err_NONE,
                                    71,
                                    -1};
    static const PF_PixelFormat kFormats[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64,
                                              PF_PixelFormat_ARGB128};

    FuzzInput in(data, size);
    const PF_PixelFormat format = kFormats[in.Byte() % 3];
    const A_long width = in.U16() % (kMaxSide + 1);
    const A_long height =
        std::min<A_long>(in.U16() % (kMaxSide + 1), kMaxPixels / std::max<A_long>(width, 1));
    const A_long extra_padding = in.Byte() % 16;

    const bool raw_factors = (in.Byte() & 1) != 0;
    uint8_t factor_bytes[4];
    for (uint8_t& byte : factor_bytes) byte = in.Byte();
    standin::FrameOptions options;
    if (raw_factors) {
        options.downsample_x = {static_cast<A_long>(factor_bytes[0]), factor_bytes[1]};
        options.downsample_y = {static_cast<A_long>(factor_bytes[2]), factor_bytes[3]};
    } else {
        options.downsample_x = {1, 1u + factor_bytes[1] % 16u};
        options.downsample_y = {1, 1u + factor_bytes[3] % 16u};
    }

    const uint8_t service_choice = in.Byte();
    const A_long nth = 1 + in.U16();
    const uint8_t failure_flags = in.Byte();
    const uint8_t changed_choice = in.Byte();
    ControlRecord records[kControlRecords];
    for (ControlRecord& record : records) {
        record.mode = in.Byte();
        record.value = in.I32();
    }

    std::unique_ptr<host_arithmetic::World> input =
        MakeInput(format, width, height, extra_padding, in.rest(), in.rest_size());
    const size_t input_bytes =
        static_cast<size_t>(input->rowbytes()) * static_cast<size_t>(input->height());
    const std::vector<unsigned char> input_before(input->Row<unsigned char>(0),
                                                  input->Row<unsigned char>(0) + input_bytes);

    standin::Host host(module->entry_point());
    // A frame would log every colour conversion.
    host.SetCallLogEnabled(false);
    if (service_choice != 0) {
        standin::Failure failure;
        failure.service = failable[(service_choice - 1) % failable.size()];
        failure.nth = nth;
        failure.null_result = (failure_flags & 1) != 0;
        failure.code = kCodes[(failure_flags >> 1) & 7];
        if (failure.code == PF_Err_NONE && !HandsSomethingOut(failure.service)) failure.code = 71;
        host.InjectFailure(failure);
    }

    {
        standin::EffectInstance instance(host);
        if (instance.Start() == PF_Err_NONE) {
            const A_long count = host.param_count();
            for (A_long index = 1; index < count && index <= kControlRecords; ++index) {
                const standin::ControlInfo control = host.Control(index);
                const ControlRecord& record = records[index - 1];
                if (control.type == PF_Param_COLOR) {
                    const uint32_t bits = static_cast<uint32_t>(record.value);
                    host.SetColor(index, PF_Pixel{static_cast<A_u_char>(bits),
                                                  static_cast<A_u_char>(bits >> 8),
                                                  static_cast<A_u_char>(bits >> 16),
                                                  static_cast<A_u_char>(bits >> 24)});
                } else {
                    host.SetValue(index, ValueFor(control, record));
                }
            }
            instance.UpdateParamsUi(changed_choice % count == 0 ? -1 : changed_choice % count);
            CheckBooks(host, "after the UI update");

            const standin::FrameResult frame = instance.RenderFrame(*input, options);
            CheckBooks(host, "after the frame");
            if (frame.output) CheckOutputPadding(*frame.output);
            if (input_bytes != 0 &&
                memcmp(input_before.data(), input->Row<unsigned char>(0), input_bytes) != 0)
                Fail("the effect wrote into its input");

            if (service_choice == 0 && frame.err == PF_Err_NONE && frame.output) {
                ScrambleRowPadding(input.get());
                const standin::FrameResult again = instance.RenderFrame(*input, options);
                CheckBooks(host, "after the second frame");
                if (again.err != PF_Err_NONE || !again.output ||
                    !SamePixels(*frame.output, *again.output)) {
                    Fail("the output changed with the bytes in the input's row padding");
                }
            }
        }
        instance.Stop();
    }
    CheckBooks(host, "after set-down");
    return 0;
}
