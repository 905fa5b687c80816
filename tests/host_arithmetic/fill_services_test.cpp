// Fills clipped to the world, and worlds with padded rows.
#include "host_arithmetic/fill_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_arithmetic/world.h"

namespace {

// Maps each pixel type to its fill service and a colour; the primary template has no body, so any
// other pixel type fails to compile.
template <typename Pixel>
struct FillOf;
template <>
struct FillOf<PF_Pixel> {
    static constexpr auto kFill = host_arithmetic::Fill;
    // Every channel is non-zero, so a filled pixel can never be read as the zeroed background.
    static constexpr PF_Pixel kColor{255, 10, 20, 30};
};
template <>
struct FillOf<PF_Pixel16> {
    static constexpr auto kFill = host_arithmetic::Fill16;
    static constexpr PF_Pixel16 kColor{32768, 1000, 2000, 3000};
};
template <>
struct FillOf<PF_PixelFloat> {
    static constexpr auto kFill = host_arithmetic::FillFloat;
    // Values outside 0..1 must be stored as given, so a fill that clamped float channels would
    // show as '?'.
    static constexpr PF_PixelFloat kColor{1.0f, 2.5f, -0.25f, 0.5f};
};

// Arguments are left, top, right, bottom, with right and bottom exclusive; each is cast to
// whatever type the PF_Rect field has.
PF_Rect Rect(A_long left, A_long top, A_long right, A_long bottom) {
    PF_Rect rect{};
    rect.left = static_cast<decltype(rect.left)>(left);
    rect.top = static_cast<decltype(rect.top)>(top);
    rect.right = static_cast<decltype(rect.right)>(right);
    rect.bottom = static_cast<decltype(rect.bottom)>(bottom);
    return rect;
}

// Allocates a 4 by 3 world of the pixel type and stamps the bytes after each row's last pixel, so
// Picture can catch writes past the row end as well as inside it.
template <typename Pixel>
class FillTest : public testing::Test {
  protected:
    using Fill = FillOf<Pixel>;
    static constexpr A_long kWidth = 4, kHeight = 3;
    // Non-zero, so it differs from the zeroed memory a new world holds.
    static constexpr unsigned char kPadding = 0x5A;

    // Also called again before each case of a loop; assigning world_ drops the previous world and
    // starts from a fresh zeroed one.
    void SetUp() override {
        world_ = host_arithmetic::World::Allocate(kWidth, kHeight,
                                                  host_arithmetic::kPixelFormatOf<Pixel>);
        ASSERT_TRUE(world_);
        // The padding after each row must survive every fill.
        for (A_long y = 0; y < kHeight; ++y) {
            // Row(y) + kWidth points one past the row's last pixel, where the padding begins.
            std::memset(world_->template Row<Pixel>(y) + kWidth, kPadding, PaddingBytes());
        }
    }

    size_t PaddingBytes() const {
        // The bytes between the row's last pixel and the next row, e.g. 48 if rowbytes were 64 for
        // four 4-byte pixels.
        return static_cast<size_t>(world_->rowbytes()) - kWidth * sizeof(Pixel);
    }

    // The world as rows of '#' (the fill colour) and '.' (untouched zeros).
    std::vector<std::string> Picture() const {
        std::vector<std::string> rows;
        const Pixel zero{};
        for (A_long y = 0; y < kHeight; ++y) {
            std::string row;
            for (A_long x = 0; x < kWidth; ++x) {
                const Pixel& pixel = world_->template At<Pixel>(x, y);
                // '?' marks a pixel that is neither the fill colour nor zero, such as a partial or
                // wrong write.
                row += std::memcmp(&pixel, &Fill::kColor, sizeof(Pixel)) == 0 ? '#'
                       : std::memcmp(&pixel, &zero, sizeof(Pixel)) == 0       ? '.'
                                                                              : '?';
            }
            const auto* padding =
                reinterpret_cast<const unsigned char*>(world_->template Row<Pixel>(y) + kWidth);
            for (size_t i = 0; i < PaddingBytes(); ++i) {
                // One '!' is appended per changed padding byte, so an overrun also lengthens the
                // row string.
                if (padding[i] != kPadding) row += '!';
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::unique_ptr<host_arithmetic::World> world_;
};

using PixelTypes = testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
// Each typed test below runs once for the 8-bit, 16-bit and float pixel types.
TYPED_TEST_SUITE(FillTest, PixelTypes);

// A null rect paints the whole world; others are clipped first: (-2,-5,2,1) keeps columns 0 and 1
// of row 0, giving "##..", and (3,2,100,100) keeps the single pixel (3,2). Empty and inverted
// rects paint nothing and still return PF_Err_NONE.
TYPED_TEST(FillTest, PaintsTheRectangleClippedToTheWorld) {
    using Fill = FillOf<TypeParam>;
    using Picture = std::vector<std::string>;
    const struct {
        const char* what;
        bool whole_world;
        PF_Rect rect;
        Picture expected;
    } cases[] = {
        {"inside, right and bottom exclusive", false, Rect(1, 1, 3, 2), {"....", ".##.", "...."}},
        {"null: the whole world", true, Rect(0, 0, 0, 0), {"####", "####", "####"}},
        {"partly outside, top left", false, Rect(-2, -5, 2, 1), {"##..", "....", "...."}},
        {"partly outside, bottom right", false, Rect(3, 2, 100, 100), {"....", "....", "...#"}},
        {"covering the world", false, Rect(-1, -1, 5, 4), {"####", "####", "####"}},
        {"right of the world", false, Rect(4, 0, 8, 3), {"....", "....", "...."}},
        {"above the world", false, Rect(0, -5, 4, 0), {"....", "....", "...."}},
        {"empty", false, Rect(2, 1, 2, 3), {"....", "....", "...."}},
        {"inverted", false, Rect(3, 2, 1, 0), {"....", "....", "...."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh zeroed world for each case, so one case's paint cannot show up in the next.
        this->SetUp();
        EXPECT_EQ(Fill::kFill(nullptr, &Fill::kColor, c.whole_world ? nullptr : &c.rect,
                              this->world_->effect_world()),
                  PF_Err_NONE);
        EXPECT_EQ(this->Picture(), c.expected);
    }
}

// Each refused call must return PF_Err_BAD_CALLBACK_PARAM and leave the world still all zero.
TYPED_TEST(FillTest, RefusesWhatItCannotPaintSafely) {
    using Fill = FillOf<TypeParam>;
    PF_EffectWorld narrow = *this->world_->effect_world();
    // Rowbytes one pixel short of the width, e.g. 12 bytes for four 4-byte pixels, so rows would
    // overlap.
    narrow.rowbytes = static_cast<A_long>(sizeof(TypeParam)) * (narrow.width - 1);
    EXPECT_EQ(Fill::kFill(nullptr, &Fill::kColor, nullptr, &narrow), PF_Err_BAD_CALLBACK_PARAM);
    // No world; the next call has no colour.
    EXPECT_EQ(Fill::kFill(nullptr, &Fill::kColor, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(Fill::kFill(nullptr, nullptr, nullptr, this->world_->effect_world()),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(this->Picture(), (std::vector<std::string>{"....", "....", "...."}));
}

// Rows are painted in blocks of 64 bytes and a remainder: every length
// from none to a few blocks, at offsets that do not line up with them, paints
// exactly its span.
TYPED_TEST(FillTest, PaintsSpansOfEveryLengthExactly) {
    using Fill = FillOf<TypeParam>;
    // 80 pixels make 320 bytes at 8 bits and 1280 at float, many 64-byte blocks; starts at 1, 3
    // and 17 put the span off the block boundaries.
    constexpr A_long kWide = 80;
    const TypeParam zero{};
    for (const A_long left : {0, 1, 3, 17}) {
        // Length starts at 0, so the empty span is checked too, and runs until the span reaches
        // the right edge.
        for (A_long length = 0; left + length <= kWide; ++length) {
            // A new world per span; row 0 is never in the rect, so a write there shows as wrong
            // too.
            std::unique_ptr<host_arithmetic::World> world =
                host_arithmetic::World::Allocate(kWide, 2, host_arithmetic::kPixelFormatOf<TypeParam>);
            ASSERT_TRUE(world);
            const PF_Rect rect = Rect(left, 1, left + length, 2);
            ASSERT_EQ(Fill::kFill(nullptr, &Fill::kColor, &rect, world->effect_world()), PF_Err_NONE);
            std::string wrong;
            for (A_long y = 0; y < 2; ++y) {
                for (A_long x = 0; x < kWide; ++x) {
                    const bool inside = y == 1 && x >= left && x < left + length;
                    const TypeParam& pixel = world->template At<TypeParam>(x, y);
                    if (std::memcmp(&pixel, inside ? &Fill::kColor : &zero, sizeof pixel) != 0) {
                        wrong += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
                    }
                }
            }
            // Lists the coordinates of every pixel that differs, not only the first.
            EXPECT_EQ(wrong, "") << "from " << left << ", " << length << " pixels";
        }
    }
}

// For each format: 4, 8 or 16 bytes per pixel, rows padded beyond width times that size and a
// whole number of pixels long, the writeable flag set, and both rows zeroed.
TEST(World, PaddedZeroedRowsAtEveryDepth) {
    const struct {
        PF_PixelFormat format;
        A_long bytes_per_pixel;
    } cases[] = {
        {PF_PixelFormat_ARGB32, 4}, {PF_PixelFormat_ARGB64, 8}, {PF_PixelFormat_ARGB128, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes_per_pixel);
        EXPECT_EQ(host_arithmetic::BytesPerPixel(c.format), c.bytes_per_pixel);
        auto world = host_arithmetic::World::Allocate(5, 2, c.format);
        ASSERT_TRUE(world);
        const PF_EffectWorld& effect_world = *world->effect_world();
        EXPECT_EQ(world->pixel_format(), c.format);
        EXPECT_EQ(effect_world.width, 5);
        EXPECT_EQ(effect_world.height, 2);
        EXPECT_GT(effect_world.rowbytes, 5 * c.bytes_per_pixel);
        EXPECT_EQ(effect_world.rowbytes % c.bytes_per_pixel, 0);
        EXPECT_NE(effect_world.world_flags & PF_WorldFlag_WRITEABLE, 0);
        const auto* bytes = static_cast<const unsigned char*>(effect_world.data);
        // Walks rowbytes times two bytes, so padding must be zero as well as pixels.
        for (A_long i = 0; i < effect_world.rowbytes * 2; ++i) ASSERT_EQ(bytes[i], 0);
    }
}

// A negative width or height, or an invalid format, yields no world.
TEST(World, RefusesSizesItCannotHold) {
    EXPECT_FALSE(host_arithmetic::World::Allocate(-1, 1, PF_PixelFormat_ARGB32));
    EXPECT_FALSE(host_arithmetic::World::Allocate(1, -1, PF_PixelFormat_ARGB32));
    EXPECT_FALSE(host_arithmetic::World::Allocate(1, 1, PF_PixelFormat_INVALID));
    // rowbytes is 32 bits.
    EXPECT_FALSE(host_arithmetic::World::Allocate(INT32_MAX / 16, 1, PF_PixelFormat_ARGB128));
    // An invalid format has zero bytes per pixel.
    EXPECT_EQ(host_arithmetic::BytesPerPixel(PF_PixelFormat_INVALID), 0);
    // Empty worlds are worlds.
    EXPECT_TRUE(host_arithmetic::World::Allocate(0, 0, PF_PixelFormat_ARGB32));
}

}  // namespace
