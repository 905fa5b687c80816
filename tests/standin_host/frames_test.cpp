// Frames through smart pre-render and smart render: the rectangles the host
// answers, the worlds it lends, down-sampling, cancel, progress, the books
// after every frame, and hosts running in parallel threads.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>
#include <tuple>

#include "tests/standin_host/fixture.h"

namespace {

using host_arithmetic::World;
using standin::EffectInstance;
using standin::Failure;
using standin::FrameOptions;
using standin::FrameResult;
using standin::Host;
using standin::Service;
using standin_test::Describe;
using standin_test::FixtureEntryPoint;
using standin_test::PatternWorld;
using namespace standin_test;  // the fixture's control indices

// Each test gets a fresh Host on the fixture module and an instance started in SetUp; instance_ is
// built from host_, so host_ must be declared first.
class Frames : public testing::Test {
  protected:
    // ASSERT in SetUp stops the test when the effect fails to start.
    void SetUp() override { ASSERT_EQ(instance_.Start(), PF_Err_NONE); }

    Host host_{FixtureEntryPoint()};
    EffectInstance instance_{host_};
};

// Every byte, row padding included, must still hold kUntouchedByte; any byte the effect painted
// breaks this.
bool AllBytesUntouched(const World& world) {
    const unsigned char* bytes = static_cast<const unsigned char*>(world.effect_world()->data);
    const size_t size = static_cast<size_t>(world.rowbytes()) * static_cast<size_t>(world.height());
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != standin::kUntouchedByte) return false;
    }
    return true;
}

// The fixture fills the frame with Tint, then a Size x Size square at the
// origin with the input's first pixel.
template <typename Pixel>
void ExpectFixturePicture(const World& input, const World& output, A_long size, Pixel tint) {
    // With size 2, pixels (0, 0), (1, 0), (0, 1) and (1, 1) must equal the input's first pixel and
    // all others the tint, compared byte for byte.
    const Pixel first = input.At<Pixel>(0, 0);
    for (A_long y = 0; y < output.height(); ++y) {
        for (A_long x = 0; x < output.width(); ++x) {
            const Pixel expected = (x < size && y < size) ? first : tint;
            ASSERT_EQ(std::memcmp(&output.At<Pixel>(x, y), &expected, sizeof(Pixel)), 0)
                << "pixel " << x << ", " << y;
        }
        // The row's padding is the host's, never painted.
        const unsigned char* padding =
            reinterpret_cast<const unsigned char*>(output.Row<Pixel>(y) + output.width());
        // Whatever rowbytes holds past width pixels: a 5-pixel 8-bit row uses 20 bytes, and the
        // rest is padding.
        const size_t padding_size =
            static_cast<size_t>(output.rowbytes()) - output.width() * sizeof(Pixel);
        for (size_t i = 0; i < padding_size; ++i) {
            ASSERT_EQ(padding[i], standin::kUntouchedByte) << "padding of row " << y;
        }
    }
}

TEST_F(Frames, RendersAtEachDepth) {
    struct Depth {
        PF_PixelFormat format;
        A_short bitdepth;
    };
    // Bit depths 8, 16 and 32 are what smart render must report for each format.
    for (const Depth depth : {Depth{PF_PixelFormat_ARGB32, 8}, Depth{PF_PixelFormat_ARGB64, 16},
                              Depth{PF_PixelFormat_ARGB128, 32}}) {
        SCOPED_TRACE(depth.bitdepth);
        std::unique_ptr<World> input = PatternWorld(5, 4, depth.format);
        // Cleared for each depth so the CallsOf counts below see only this frame.
        host_.ClearCallLog();
        A_short seen_bitdepth = 0;
        FrameOptions options;
        bool balanced_between_commands = false;
        // Runs between pre-render and smart render, while the settings handle is held as
        // pre_render_data; balanced books there mean the host does not count that handle as a
        // leak.
        options.before_smart_render = [&](PF_SmartRenderExtra& extra) {
            seen_bitdepth = extra.input->bitdepth;
            // The settings handle is the host's to hold until smart render.
            balanced_between_commands = host_.BooksBalanced();
        };
        const FrameResult frame = instance_.RenderFrame(*input, options);
        ASSERT_EQ(frame.err, PF_Err_NONE) << frame.message;
        EXPECT_TRUE(frame.message.empty());
        EXPECT_EQ(seen_bitdepth, depth.bitdepth);
        EXPECT_TRUE(balanced_between_commands);
        ASSERT_TRUE(frame.output);
        EXPECT_EQ(frame.output->pixel_format(), depth.format);
        EXPECT_EQ(frame.output->width(), 5);
        EXPECT_EQ(frame.output->height(), 4);
        // The fixture effect's tint at each depth.
        const std::tuple<PF_Pixel, PF_Pixel16, PF_PixelFloat> tints{
            PF_Pixel{255, 10, 20, 30}, PF_Pixel16{255 * 128, 10 * 128, 20 * 128, 30 * 128},
            PF_PixelFloat{1.0f, 10 / 255.0f, 20 / 255.0f, 30 / 255.0f}};
        // VisitPixelFormat supplies the Pixel type for the format, and std::get<Pixel> picks the
        // tint of that type from the tuple; 2 is Size's default.
        host_arithmetic::VisitPixelFormat(depth.format, 0, [&](auto type) {
            using Pixel = typename decltype(type)::Pixel;
            ExpectFixturePicture(*input, *frame.output, 2, std::get<Pixel>(tints));
            return 0;
        });

        // The world suite knew the input's format; one of each checkout.
        const std::vector<standin::CallRecord> formats = host_.CallsOf(Service::GetPixelFormat);
        ASSERT_EQ(formats.size(), 1u);
        EXPECT_EQ(formats[0].pixel_format, depth.format);
        EXPECT_EQ(formats[0].world, input->effect_world());
        EXPECT_EQ(host_.CallsOf(Service::CheckoutLayer).size(), 1u);
        EXPECT_EQ(host_.CallsOf(Service::CheckoutLayerPixels).size(), 1u);
        const std::vector<standin::CallRecord> outputs = host_.CallsOf(Service::CheckoutOutput);
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0].world, frame.output->effect_world());
        EXPECT_TRUE(host_.BooksBalanced()) << Describe(host_.Problems());
    }
}

TEST_F(Frames, AsksForTheWholeFrameAndAnswersTheLayerWithinTheRequest) {
    std::unique_ptr<World> input = PatternWorld(6, 4, PF_PixelFormat_ARGB32);
    FrameResult frame = instance_.RenderFrame(*input);
    ASSERT_EQ(frame.err, PF_Err_NONE) << frame.message;
    std::vector<standin::CallRecord> layers = host_.CallsOf(Service::CheckoutLayer);
    ASSERT_EQ(layers.size(), 1u);
    // PF_LRect order is left, top, right, bottom, so this is the whole 6 x 4 layer.
    const PF_LRect whole{0, 0, 6, 4};
    EXPECT_EQ(std::memcmp(&layers[0].request.rect, &whole, sizeof(whole)), 0);
    EXPECT_EQ(std::memcmp(&frame.result_rect, &whole, sizeof(whole)), 0);

    // A request reaching past the layer is answered with the part inside it;
    // the output world has the result's size and position.
    FrameOptions options;
    options.before_pre_render = [](PF_PreRenderExtra& extra) {
        extra.input->output_request.rect = PF_LRect{2, 1, 10, 3};
    };
    host_.ClearCallLog();
    frame = instance_.RenderFrame(*input, options);
    ASSERT_EQ(frame.err, PF_Err_NONE) << frame.message;
    // {2, 1, 10, 3} clipped to the layer's {0, 0, 6, 4} keeps left 2, top 1 and bottom 3 and cuts
    // right to 6, giving 4 wide and 2 high, placed at (2, 1).
    const PF_LRect inside{2, 1, 6, 3};
    EXPECT_EQ(std::memcmp(&frame.result_rect, &inside, sizeof(inside)), 0);
    // The maximum result stays the whole layer whatever was requested.
    EXPECT_EQ(std::memcmp(&frame.max_result_rect, &whole, sizeof(whole)), 0);
    ASSERT_TRUE(frame.output);
    EXPECT_EQ(frame.output->width(), 4);
    EXPECT_EQ(frame.output->height(), 2);
    EXPECT_EQ(frame.output->effect_world()->origin_x, 2);
    EXPECT_EQ(frame.output->effect_world()->origin_y, 1);

    // Entirely outside: an empty answer.
    options.before_pre_render = [](PF_PreRenderExtra& extra) {
        // Left 7 lies past the layer's right edge at 6, so the answer has no width.
        extra.input->output_request.rect = PF_LRect{7, 0, 9, 4};
    };
    frame = instance_.RenderFrame(*input, options);
    EXPECT_EQ(frame.result_rect.right - frame.result_rect.left, 0);
    EXPECT_TRUE(host_.BooksBalanced()) << Describe(host_.Problems());
}

TEST_F(Frames, ChecksOutTheControlsAtTheFramesTimeAndFactors) {
    // The picture check at the end uses a square of 3, not Size's default 2, so the checkout must
    // see the value set here for the frame's time.
    ASSERT_TRUE(host_.SetValueAt(kSize, 12, 24, 3));
    std::unique_ptr<World> input = PatternWorld(5, 5, PF_PixelFormat_ARGB32);
    FrameOptions options;
    options.time = 12;
    options.time_step = 2;
    options.time_scale = 24;
    options.downsample_x = PF_RationalScale{1, 3};
    options.downsample_y = PF_RationalScale{1, 2};
    PF_RationalScale seen_x{}, seen_y{};
    // The down-sampling factors are read from the host's in_data during pre-render.
    options.before_pre_render = [&](PF_PreRenderExtra&) {
        seen_x = host_.in_data.downsample_x;
        seen_y = host_.in_data.downsample_y;
    };
    host_.ClearCallLog();
    const FrameResult frame = instance_.RenderFrame(*input, options);
    ASSERT_EQ(frame.err, PF_Err_NONE) << frame.message;
    EXPECT_EQ(seen_x.num, 1);
    EXPECT_EQ(seen_x.den, 3u);
    EXPECT_EQ(seen_y.den, 2u);
    // Every control checkout carries the frame's time, step and scale.
    for (const standin::CallRecord& call : host_.CallsOf(Service::CheckoutParam)) {
        EXPECT_EQ(call.time, 12);
        EXPECT_EQ(call.time_step, 2);
        EXPECT_EQ(call.time_scale, 24u);
    }
    ExpectFixturePicture(*input, *frame.output, 3, PF_Pixel{255, 10, 20, 30});
}

TEST(DownsampleWorld, KeepsEveryNthPixelOfEveryNthRow) {
    // Seven by five at 16 bits; only red is compared, and at this size every pixel's red differs.
    std::unique_ptr<World> full = PatternWorld(7, 5, PF_PixelFormat_ARGB64);
    struct Case {
        A_long factor, width, height;
    };
    // Sizes round up: factor 2 keeps columns 0, 2, 4 and 6 and rows 0, 2 and 4, giving 4 x 3, and
    // any factor of 7 or more keeps only pixel (0, 0).
    for (const Case c :
         {Case{1, 7, 5}, Case{2, 4, 3}, Case{3, 3, 2}, Case{7, 1, 1}, Case{9, 1, 1}}) {
        std::unique_ptr<World> small = host_arithmetic::DownsampleWorld(*full, c.factor);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->width(), c.width) << c.factor;
        EXPECT_EQ(small->height(), c.height) << c.factor;
        EXPECT_EQ(small->pixel_format(), PF_PixelFormat_ARGB64);
        for (A_long y = 0; y < c.height; ++y) {
            for (A_long x = 0; x < c.width; ++x) {
                EXPECT_EQ(small->At<PF_Pixel16>(x, y).red,
                          full->At<PF_Pixel16>(x * c.factor, y * c.factor).red)
                    << c.factor << ": " << x << ", " << y;
            }
        }
    }
    // A factor of zero or below yields no world.
    EXPECT_FALSE(host_arithmetic::DownsampleWorld(*full, 0));
    EXPECT_FALSE(host_arithmetic::DownsampleWorld(*full, -2));
}

TEST_F(Frames, AFailedPreRenderGetsNoSmartRender) {
    std::unique_ptr<World> input = PatternWorld(4, 4, PF_PixelFormat_ARGB32);
    // The layer checkout answers 33, so pre-render fails; the frame reports that command and code
    // and neither sends smart render nor checks out an output.
    host_.InjectFailure(Failure::Code(Service::CheckoutLayer, 1, 33));
    host_.ClearCallLog();
    const FrameResult frame = instance_.RenderFrame(*input);
    EXPECT_EQ(frame.err, 33);
    EXPECT_EQ(frame.failed_command, PF_Cmd_SMART_PRE_RENDER);
    EXPECT_FALSE(frame.smart_render_sent);
    EXPECT_NE(frame.message.find("smart pre-render"), std::string::npos) << frame.message;
    EXPECT_NE(frame.message.find("33"), std::string::npos) << frame.message;
    EXPECT_TRUE(host_.CallsOf(Service::CheckoutOutput).empty());
    EXPECT_TRUE(host_.BooksBalanced()) << Describe(host_.Problems());
}

TEST_F(Frames, ARefusedCheckoutLeavesTheOutputUntouched) {
    std::unique_ptr<World> input = PatternWorld(4, 3, PF_PixelFormat_ARGB128);
    // The output checkout answers null with out-of-memory; the world the host made is still
    // returned, with none of its bytes painted.
    host_.InjectFailure(Failure::Null(Service::CheckoutOutput, 1, PF_Err_OUT_OF_MEMORY));
    const FrameResult frame = instance_.RenderFrame(*input);
    EXPECT_EQ(frame.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(frame.failed_command, PF_Cmd_SMART_RENDER);
    ASSERT_TRUE(frame.output);
    EXPECT_TRUE(AllBytesUntouched(*frame.output));
    EXPECT_TRUE(host_.BooksBalanced()) << Describe(host_.Problems());

    // The next frame goes through: nothing of the failed one is reused.
    const FrameResult next = instance_.RenderFrame(*input);
    EXPECT_EQ(next.err, PF_Err_NONE) << next.message;
    EXPECT_TRUE(host_.BooksBalanced()) << Describe(host_.Problems());
}

TEST_F(Frames, AnOutputTooLargeToAllocateIsRefusedCleanly) {
    std::unique_ptr<World> input = PatternWorld(4, 3, PF_PixelFormat_ARGB32);
    // A result rectangle of INT_MAX by INT_MAX is too large to allocate, so no output world is
    // made.
    host_.SetCheckoutLayerAnswer([](const PF_RenderRequest&, PF_CheckoutResult* result) {
        result->result_rect = PF_LRect{0, 0, INT_MAX, INT_MAX};
    });
    const FrameResult frame = instance_.RenderFrame(*input);
    EXPECT_NE(frame.err, PF_Err_NONE);
    EXPECT_FALSE(frame.output);
    EXPECT_NE(frame.message.find("could not be allocated"), std::string::npos) << frame.message;
    // The effect still got its one smart render, to give its data back.
    EXPECT_TRUE(frame.smart_render_sent);
    EXPECT_TRUE(host_.BooksBalanced()) << Describe(host_.Problems());
}

TEST_F(Frames, HandsACallersOutputWorld) {
    std::unique_ptr<World> input = PatternWorld(4, 3, PF_PixelFormat_ARGB32);
    std::unique_ptr<World> output = World::Allocate(9, 2, PF_PixelFormat_ARGB32);
    FrameOptions options;
    // The host uses the caller's 9 x 2 world as the output and returns none of its own.
    options.output_world = output.get();
    host_.ClearCallLog();
    const FrameResult frame = instance_.RenderFrame(*input, options);
    EXPECT_EQ(frame.err, PF_Err_NONE) << frame.message;
    EXPECT_FALSE(frame.output);
    ASSERT_EQ(host_.CallsOf(Service::CheckoutOutput).size(), 1u);
    EXPECT_EQ(host_.CallsOf(Service::CheckoutOutput)[0].world, output->effect_world());
    EXPECT_EQ(output->At<PF_Pixel>(8, 1).red, 10);  // the fixture painted it
}

// An output handed back is the next frame's when it has that frame's size
// and format, painted kUntouchedByte again first; any other is let go.
TEST_F(Frames, RendersIntoAnOutputHandedBackOnlyWhenItFits) {
    std::unique_ptr<World> input = PatternWorld(4, 3, PF_PixelFormat_ARGB32);
    FrameResult first = instance_.RenderFrame(*input);
    ASSERT_EQ(first.err, PF_Err_NONE) << first.message;
    World* const recycled = first.output.get();
    // Filled with 0x11 so the untouched check below shows that the host repainted it before
    // lending it again.
    std::memset(recycled->effect_world()->data, 0x11,
                static_cast<size_t>(recycled->rowbytes()) * static_cast<size_t>(recycled->height()));
    instance_.RecycleOutput(std::move(first.output));
    // The effect is refused its output, so the world shows what the host
    // left in it.
    host_.InjectFailure(Failure::Null(Service::CheckoutOutput, 1, PF_Err_OUT_OF_MEMORY));
    FrameResult refused = instance_.RenderFrame(*input);
    host_.ClearFailures();
    // The same world comes back, and since the effect was refused it shows only the host's
    // repaint.
    ASSERT_EQ(refused.output.get(), recycled);
    EXPECT_TRUE(AllBytesUntouched(*refused.output));

    instance_.RecycleOutput(std::move(refused.output));
    const FrameResult painted = instance_.RenderFrame(*input);
    ASSERT_EQ(painted.err, PF_Err_NONE) << painted.message;
    ASSERT_EQ(painted.output.get(), recycled);
    ExpectFixturePicture(*input, *painted.output, 2, PF_Pixel{255, 10, 20, 30});

    // Each misfit differs from the 4 x 3 ARGB32 frame in just one of width, height or format.
    const struct {
        A_long width, height;
        PF_PixelFormat format;
    } misfits[] = {{5, 3, PF_PixelFormat_ARGB32}, {4, 2, PF_PixelFormat_ARGB32},
                   {4, 3, PF_PixelFormat_ARGB64}};
    for (const auto& size : misfits) {
        std::unique_ptr<World> misfit = World::Allocate(size.width, size.height, size.format);
        const World* const handed = misfit.get();
        instance_.RecycleOutput(std::move(misfit));
        const FrameResult frame = instance_.RenderFrame(*input);
        ASSERT_EQ(frame.err, PF_Err_NONE) << frame.message;
        EXPECT_NE(frame.output.get(), handed);
        EXPECT_EQ(frame.output->width(), 4);
        EXPECT_EQ(frame.output->height(), 3);
        ExpectFixturePicture(*input, *frame.output, 2, PF_Pixel{255, 10, 20, 30});
    }
    EXPECT_TRUE(host_.BooksBalanced()) << Describe(host_.Problems());
}

TEST_F(Frames, InputNotCheckedInIsAProblemAtTheEndOfTheFrame) {
    std::unique_ptr<World> input = PatternWorld(4, 3, PF_PixelFormat_ARGB32);
    // The input's checkin answers 21 and the effect returns it; the input, still counted as
    // checked out, is the frame's one problem.
    host_.InjectFailure(Failure::Code(Service::CheckinLayerPixels, 1, 21));
    const FrameResult frame = instance_.RenderFrame(*input);
    EXPECT_EQ(frame.err, 21);
    const std::vector<std::string> problems = host_.Problems();
    ASSERT_EQ(problems.size(), 1u) << Describe(problems);
    EXPECT_NE(problems[0].find("not checked in by the end of the frame"), std::string::npos);
}

TEST_F(Frames, CancelReachesTheEffectThroughProgress) {
    std::unique_ptr<World> input = PatternWorld(4, 6, PF_PixelFormat_ARGB32);
    std::vector<std::pair<A_long, A_long>> progress;
    // The observer sees each progress call as (done, total); at done 2 it requests a cancel, and
    // the effect makes no further progress calls.
    host_.SetProgressObserver([&](A_long done, A_long total) {
        progress.emplace_back(done, total);
        if (done == 2) host_.RequestCancel();
    });
    FrameResult frame = instance_.RenderFrame(*input);
    EXPECT_EQ(frame.err, PF_Interrupt_CANCEL);
    EXPECT_EQ(progress, (std::vector<std::pair<A_long, A_long>>{{0, 6}, {1, 6}, {2, 6}}));
    ASSERT_TRUE(frame.output);
    // PaintFrame reports every row before painting, so the cancel leaves the output unpainted.
    EXPECT_TRUE(AllBytesUntouched(*frame.output));
    EXPECT_TRUE(host_.BooksBalanced()) << Describe(host_.Problems());

    // The cancel stays requested until cleared; once it is cleared and the observer removed, the
    // next frame succeeds.
    host_.ClearCancel();
    host_.SetProgressObserver(nullptr);
    frame = instance_.RenderFrame(*input);
    EXPECT_EQ(frame.err, PF_Err_NONE) << frame.message;
}

TEST(Cancel, OneSharedFlagCancelsEveryHost) {
    std::atomic<bool> interrupted{false};
    Host first(FixtureEntryPoint()), second(FixtureEntryPoint());
    EffectInstance first_instance(first), second_instance(second);
    ASSERT_EQ(first_instance.Start(), PF_Err_NONE);
    ASSERT_EQ(second_instance.Start(), PF_Err_NONE);
    // Both hosts read the same atomic, so one store cancels frames on each.
    first.SetCancelFlag(&interrupted);
    second.SetCancelFlag(&interrupted);
    std::unique_ptr<World> input = PatternWorld(3, 3, PF_PixelFormat_ARGB32);
    EXPECT_EQ(first_instance.RenderFrame(*input).err, PF_Err_NONE);
    interrupted = true;
    EXPECT_TRUE(first.CancelRequested());
    EXPECT_EQ(first_instance.RenderFrame(*input).err, PF_Interrupt_CANCEL);
    EXPECT_EQ(second_instance.RenderFrame(*input).err, PF_Interrupt_CANCEL);
}

// A scripted effect whose pre-render result tells the host how to let go.
PF_UtilCallbacks* g_utils_for_delete = nullptr;
// The delete function gets only the data pointer, so the utils it disposes through are held in a
// global that the test sets.
void DisposeSettings(void* data) {
    g_utils_for_delete->host_dispose_handle(static_cast<PF_Handle>(data));
}

TEST(PreRenderData, TheEffectsDeleteFunctionGivesItBack) {
    Host host(&standin_test::ScriptedEntryPoint);
    g_utils_for_delete = host.in_data.utils;
    int smart_renders = 0;
    // SetEffectBody applies to this thread; the 52-byte handle and its delete function go back to
    // the host as pre-render output.
    standin_test::SetEffectBody(
        [&](PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, void* extra) {
            if (cmd == PF_Cmd_PARAMS_SETUP) out_data->num_params = 1;
            if (cmd == PF_Cmd_SMART_PRE_RENDER) {
                PF_PreRenderExtra* pre = static_cast<PF_PreRenderExtra*>(extra);
                pre->output->pre_render_data = in_data->utils->host_new_handle(52);
                pre->output->delete_pre_render_data_func = DisposeSettings;
                pre->output->result_rect = PF_LRect{0, 0, 2, 2};
            } else if (cmd == PF_Cmd_SMART_RENDER) {
                ++smart_renders;
            }
            return PF_Err_NONE;
        });
    EffectInstance instance(host);
    ASSERT_EQ(instance.Start(), PF_Err_NONE);
    std::unique_ptr<World> input = PatternWorld(2, 2, PF_PixelFormat_ARGB32);
    EXPECT_EQ(instance.RenderFrame(*input).err, PF_Err_NONE);
    EXPECT_EQ(instance.RenderFrame(*input).err, PF_Err_NONE);
    EXPECT_EQ(smart_renders, 2);
    // After two frames no handle is live, so the host called the delete function for each frame's
    // data.
    EXPECT_EQ(host.LiveHandleCount(), 0);
    EXPECT_TRUE(host.BooksBalanced()) << Describe(host.Problems());
    // Cleared so later tests on this thread do not run a body that refers to this test's locals.
    standin_test::SetEffectBody(nullptr);
}

TEST(PreRenderData, AFailedPreRenderMustNotLeaveIt) {
    Host host(&standin_test::ScriptedEntryPoint);
    standin_test::SetEffectBody(
        [](PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, void* extra) -> PF_Err {
            if (cmd == PF_Cmd_PARAMS_SETUP) out_data->num_params = 1;
            if (cmd != PF_Cmd_SMART_PRE_RENDER) return PF_Err_NONE;
            // The data is set, and then the command fails.
            static_cast<PF_PreRenderExtra*>(extra)->output->pre_render_data =
                in_data->utils->host_new_handle(52);
            return PF_Err_OUT_OF_MEMORY;
        });
    EffectInstance instance(host);
    ASSERT_EQ(instance.Start(), PF_Err_NONE);
    std::unique_ptr<World> input = PatternWorld(2, 2, PF_PixelFormat_ARGB32);
    EXPECT_EQ(instance.RenderFrame(*input).err, PF_Err_OUT_OF_MEMORY);
    const std::vector<std::string> problems = host.Problems();
    EXPECT_EQ(problems.size(), 2u) << Describe(problems);  // left set, and leaked
    standin_test::SetEffectBody(nullptr);
}

TEST(FramesWithoutSetUp, AreRefused) {
    Host host(FixtureEntryPoint());
    EffectInstance instance(host);
    std::unique_ptr<World> input = PatternWorld(2, 2, PF_PixelFormat_ARGB32);
    // Without Start, the frame is refused before any layer checkout.
    const FrameResult frame = instance.RenderFrame(*input);
    EXPECT_NE(frame.err, PF_Err_NONE);
    EXPECT_FALSE(frame.message.empty());
    EXPECT_EQ(host.CallCount(Service::CheckoutLayer), 0);
}

TEST(ParallelHosts, EachThreadsServicesReachItsOwnHost) {
    constexpr int kThreads = 4;
    constexpr int kFrames = 12;
    std::vector<std::unique_ptr<Host>> hosts;
    for (int i = 0; i < kThreads; ++i) hosts.emplace_back(new Host(FixtureEntryPoint()));
    // Each thread writes only its own slot, so the counts need no lock.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            Host& host = *hosts[i];
            // With the log off, call_log stays empty while CallCount still counts each checkout.
            host.SetCallLogEnabled(false);
            EffectInstance instance(host);
            if (instance.Start() != PF_Err_NONE) ++failures[i];
            host.SetValue(kSize, 1 + i);  // each host paints its own square
            std::unique_ptr<World> input = PatternWorld(8, 8, PF_PixelFormat_ARGB32);
            for (int frame = 0; frame < kFrames; ++frame) {
                const FrameResult result = instance.RenderFrame(*input);
                // Input pixel (0, 0) has seed 1, so its red is 2; with Size 1 + i, pixel (i, i)
                // lies inside the square and (i + 1, i + 1) outside it, where the tint's red is
                // 10.
                if (result.err || result.output->At<PF_Pixel>(i, i).red != 2 ||
                    result.output->At<PF_Pixel>(i + 1, i + 1).red != 10) {
                    ++failures[i];
                }
            }
            if (instance.Stop() != PF_Err_NONE) ++failures[i];
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(failures[i], 0) << "host " << i;
        EXPECT_EQ(hosts[i]->CallCount(Service::CheckoutOutput), kFrames);
        EXPECT_TRUE(hosts[i]->BooksBalanced()) << Describe(hosts[i]->Problems());
        EXPECT_TRUE(hosts[i]->call_log().empty());
    }
}

}  // namespace
