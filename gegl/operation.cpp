// ostrel:strata, the effect as a GEGL filter operation. The output anywhere
// may depend on the whole input, so the operation asks for the whole input,
// has the whole output cached, and renders it in one pass, at the depth of the
// input's channels and in the input's own colour model and space: 8-bit
// channels render as the host renders an 8-bit frame, 16-bit as a 16-bit
// frame, and anything else as a 32-bit float frame.
//
// GEGL has no way for an operation to report a failure: a render that cannot
// be made logs a warning, leaves the output transparent, and says why in the
// read-only property "failure" (empty after a render that succeeded), which a
// program that applies the operation reads to refuse the result.
//
// Each instance owns its values and its frames' memory. The one thing written
// outside an instance is what GEGL's module interface requires: the type's id,
// its parent class, and the popups' enum types, registered once when the
// module loads.
#include <gegl-plugin.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <new>

#include "binding_support/strip_pool.h"
#include "effect_definition/control_values.h"
#include "effect_definition/effect_identity.h"
#include "gegl/frame_render.h"
#include "gegl/properties.h"

namespace {

struct OstrelStrata {
    GeglOperationFilter parent_instance;
    ostrel_gegl::PropertyValues values;
    gchar* failure;  // owned; null after a render that succeeded, or before any
    // The threads that render an image's strips, kept from one render to the
    // next; none while GEGL's thread setting or the process's cores allow
    // only one.
    ostrel_binding::StripPool* pool;
    int pool_workers;  // asked for when the pool was made
    GMutex pool_lock;  // one render at a time on the pool
};

// After the controls' ids, which are their ParamIndex.
constexpr guint kFailureProperty = ParamCount;

struct OstrelStrataClass {
    GeglOperationFilterClass parent_class;
};

// Set once, as the type system makes the class (see above).
gpointer g_parent_class = nullptr;

OstrelStrata* Self(gpointer object) { return reinterpret_cast<OstrelStrata*>(object); }

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    ostrel_gegl::SetProperty(&Self(object)->values, id, value, pspec);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    if (id == kFailureProperty) {
        g_value_set_string(value, Self(object)->failure ? Self(object)->failure : "");
        return;
    }
    ostrel_gegl::GetProperty(&Self(object)->values, id, value, pspec);
}

// Records why the render failed and says it as a warning too, for the gegl
// command line, which reads no property.
G_GNUC_PRINTF(2, 3) void Fail(GeglOperation* operation, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    gchar* reason = g_strdup_vprintf(format, arguments);
    va_end(arguments);
    g_warning(OSTREL_GEGL_OPERATION ": %s", reason);
    g_free(Self(operation)->failure);
    Self(operation)->failure = reason;
}

void Finalize(GObject* object) {
    OstrelStrata* self = Self(object);
    if (self->values.edge_color != nullptr) g_object_unref(self->values.edge_color);
    self->values.edge_color = nullptr;
    g_clear_pointer(&self->failure, g_free);
    delete self->pool;
    self->pool = nullptr;
    g_mutex_clear(&self->pool_lock);
    G_OBJECT_CLASS(g_parent_class)->finalize(object);
}

// ---- Formats ----------------------------------------------------------------

// The model that holds the input's values unchanged: red, green, blue and
// alpha, not premultiplied, with the input's transfer curve.
const char* ModelFor(const Babl* input) {
    if (input == nullptr) return "RGBA";
    const int flags = babl_get_model_flags(babl_format_get_model(input));
    if (flags & BABL_MODEL_FLAG_PERCEPTUAL) return "R~G~B~A";
    if (flags & BABL_MODEL_FLAG_LINEAR) return "RGBA";
    return "R'G'B'A";
}

PixelDepth DepthFor(const Babl* input) {
    if (input == nullptr) return PixelDepthFloat;
    const Babl* type = babl_format_get_type(input, 0);
    if (type == babl_type("u8")) return PixelDepth8;
    if (type == babl_type("u16")) return PixelDepth16;
    return PixelDepthFloat;
}

const char* TypeName(PixelDepth depth) {
    switch (depth) {
        case PixelDepth8:
            return "u8";
        case PixelDepth16:
            return "u16";
        case PixelDepthFloat:
            break;
    }
    return "float";
}

const Babl* FormatFor(const Babl* input, const char* type) {
    char encoding[32];
    g_snprintf(encoding, sizeof encoding, "%s %s", ModelFor(input), type);
    return babl_format_with_space(encoding, input ? babl_format_get_space(input) : nullptr);
}

void Prepare(GeglOperation* operation) {
    const Babl* input = gegl_operation_get_source_format(operation, "input");
    const Babl* format = FormatFor(input, TypeName(DepthFor(input)));
    gegl_operation_set_format(operation, "input", format);
    gegl_operation_set_format(operation, "output", format);
}

// ---- Regions ----------------------------------------------------------------

// The whole input, except for an input without bounds, which cannot be
// rendered whole: then the region asked for is the frame.
GeglRectangle WholeInput(GeglOperation* operation, const GeglRectangle* roi) {
    const GeglRectangle* bounds = gegl_operation_source_get_bounding_box(operation, "input");
    if (bounds == nullptr) return GeglRectangle{0, 0, 0, 0};
    if (gegl_rectangle_is_infinite_plane(bounds)) return *roi;
    return *bounds;
}

GeglRectangle GetRequiredForOutput(GeglOperation* operation, const gchar*,
                                   const GeglRectangle* roi) {
    return WholeInput(operation, roi);
}

GeglRectangle GetCachedRegion(GeglOperation* operation, const GeglRectangle* roi) {
    return WholeInput(operation, roi);
}

// ---- Rendering ----------------------------------------------------------------

uint64_t PhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

// As many workers as GEGL's thread setting, within the cores the process may
// use. The pool is made again only when that changes.
ostrel_binding::StripPool* PoolFor(OstrelStrata* self) {
    gint threads = 1;
    g_object_get(gegl_config(), "threads", &threads, nullptr);
    const int cores = ostrel_binding::AvailableCores();
    int workers = threads < cores ? threads : cores;
    if (workers > ostrel_binding::StripPool::kMostWorkers) {
        workers = ostrel_binding::StripPool::kMostWorkers;
    }
    if (workers <= 1) {
        delete self->pool;
        self->pool = nullptr;
        return nullptr;
    }
    if (self->pool == nullptr || self->pool_workers != workers) {
        delete self->pool;
        self->pool = new (std::nothrow) ostrel_binding::StripPool(workers);
        self->pool_workers = workers;
    }
    return self->pool;  // null without memory: the strips on this thread
}

// The render's rectangles in GEGL's buffers, read and written on the
// workers: the copies shared out as the strips are.
class BufferIo final : public ostrel_gegl::FrameIo {
  public:
    BufferIo(GeglBuffer* input, GeglBuffer* output, const GeglRectangle* result, const Babl* format)
        : input_(input), output_(output), result_(*result), format_(format) {}

    void Read(long x, long y, long width, long height, void* pixels, size_t row_bytes) override {
        const GeglRectangle rect = At(x, y, width, height);
        gegl_buffer_get(input_, &rect, 1.0, format_, pixels, static_cast<gint>(row_bytes),
                        GEGL_ABYSS_NONE);
    }
    void Write(long x, long y, long width, long height, const void* pixels,
               size_t row_bytes) override {
        const GeglRectangle rect = At(x, y, width, height);
        gegl_buffer_set(output_, &rect, 0, format_, pixels, static_cast<gint>(row_bytes));
    }

  private:
    // The frame's sizes fit gint (CheckFrameSize).
    GeglRectangle At(long x, long y, long width, long height) const {
        return GeglRectangle{result_.x + static_cast<gint>(x), result_.y + static_cast<gint>(y),
                             static_cast<gint>(width), static_cast<gint>(height)};
    }

    GeglBuffer* const input_;
    GeglBuffer* const output_;
    const GeglRectangle result_;
    const Babl* const format_;
};

gboolean Process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* output,
                 const GeglRectangle* result, gint level) {
    g_clear_pointer(&Self(operation)->failure, g_free);
    if (result->width <= 0 || result->height <= 0) return TRUE;  // nothing to render
    const Babl* format = gegl_operation_get_format(operation, "output");
    const PixelDepth depth = DepthFor(format);

    // The frames must fit the host's worlds and, both together, the machine:
    // beyond that a render would only thrash or be killed.
    if (ostrel_gegl::CheckFrameSize(result->width, result->height, depth, PhysicalMemory()) !=
        ostrel_gegl::FrameSize::kFits) {
        Fail(operation, "a %dx%d image is too large to render whole in memory", result->width,
             result->height);
        return FALSE;
    }
    ostrel_gegl::FrameRender frame;
    if (!frame.Allocate(result->width, result->height, depth)) {
        Fail(operation, "not enough memory for a %dx%d image", result->width, result->height);
        return FALSE;
    }

    effect_definition::ControlValues controls;
    ostrel_gegl::ToControlValues(Self(operation)->values, FormatFor(format, "u8"), &controls);
    // A lower mipmap level is the host's render at 1/2^level.
    RenderSettings settings;
    effect_definition::MakeRenderSettings(controls, 1.0 / static_cast<double>(1 << level),
                                          &settings);
    OstrelStrata* self = Self(operation);
    g_mutex_lock(&self->pool_lock);
    BufferIo io(input, output, result, format);
    const int err = frame.Render(settings, PoolFor(self), &io);
    g_mutex_unlock(&self->pool_lock);
    if (err != 0) {
        Fail(operation, "the render failed with error %d", err);
        return FALSE;
    }
    return TRUE;
}

// ---- The type -----------------------------------------------------------------

void ClassInit(gpointer klass, gpointer module) {
    g_parent_class = g_type_class_peek_parent(klass);
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GeglOperationClass* operation_class = GEGL_OPERATION_CLASS(klass);
    GeglOperationFilterClass* filter_class = GEGL_OPERATION_FILTER_CLASS(klass);

    object_class->set_property = SetProperty;
    object_class->get_property = GetProperty;
    object_class->finalize = Finalize;
    ostrel_gegl::InstallProperties(static_cast<GTypeModule*>(module), object_class);
    // Read-only and no pad: not a control, so GIMP's GEGL dialog shows none.
    g_object_class_install_property(
        object_class, kFailureProperty,
        g_param_spec_string("failure", "Failure",
                            "Why the last render failed; empty when it succeeded", "",
                            G_PARAM_READABLE));

    operation_class->prepare = Prepare;
    operation_class->get_required_for_output = GetRequiredForOutput;
    operation_class->get_cached_region = GetCachedRegion;
    // One frame, one pass: the engine paints it whole, and what it painted
    // is kept for every part of the output asked for later.
    operation_class->threaded = FALSE;
    operation_class->cache_policy = GEGL_CACHE_POLICY_ALWAYS;
    filter_class->process = Process;

    gegl_operation_class_set_keys(
        operation_class, "name", OSTREL_GEGL_OPERATION, "title", OSTREL_EFFECT_NAME, "categories",
        "artistic", "description",
        OSTREL_EFFECT_SUMMARY, nullptr);
}

void ClassFinalize(gpointer, gpointer) {}

void InstanceInit(GTypeInstance* instance, gpointer) {
    // Every value is set from its default as the object is made.
    std::memset(&Self(instance)->values, 0, sizeof(ostrel_gegl::PropertyValues));
    Self(instance)->failure = nullptr;
    Self(instance)->pool = nullptr;
    Self(instance)->pool_workers = 0;
    g_mutex_init(&Self(instance)->pool_lock);
}

const GeglModuleInfo kModuleInfo = {GEGL_MODULE_ABI_VERSION};

}  // namespace

extern "C" {

G_MODULE_EXPORT const GeglModuleInfo* gegl_module_query(GTypeModule*) { return &kModuleInfo; }

G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule* module) {
    GTypeInfo info{};
    info.class_size = sizeof(OstrelStrataClass);
    info.class_init = ClassInit;
    info.class_finalize = ClassFinalize;
    info.class_data = module;
    info.instance_size = sizeof(OstrelStrata);
    info.instance_init = InstanceInit;
    return gegl_module_register_type(module, GEGL_TYPE_OPERATION_FILTER, "OstrelStrata", &info,
                                     GTypeFlags(0)) != 0;
}

}  // extern "C"
