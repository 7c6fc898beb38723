// Draws the logo into palette indexes: an ordered-dither gradient, a bevelled frame, three
// stacked database discs with a highlight, and the lettering in the model's bitmap font
// scaled up.
#include "tarnlogo/logo.h"

#include <cmath>
#include <string>

#include "platform/ui.h"

namespace tarnlogo {

namespace {

enum Colour : uint8_t {
    kBlack = 0,
    kNavy = 1,
    kTeal = 3,
    kOlive = 6,
    kSilver = 7,
    kGrey = 8,
    kBlue = 9,
    kCyan = 11,
    kYellow = 14,
    kWhite = 15,
};

class Canvas {
public:
    Canvas() : pixels_(static_cast<size_t>(kLogoWidth) * kLogoHeight, kNavy) {}

    void Set(int32_t x, int32_t y, uint8_t colour) {
        if (x >= 0 && y >= 0 && x < kLogoWidth && y < kLogoHeight) {
            pixels_[static_cast<size_t>(y) * kLogoWidth + static_cast<size_t>(x)] = colour;
        }
    }

    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t colour) {
        for (int32_t y = top; y < bottom; ++y) {
            for (int32_t x = left; x < right; ++x) {
                Set(x, y, colour);
            }
        }
    }

    // Text in the bitmap font, each glyph dot a scale x scale square.
    void Text(const std::string& text, int32_t x, int32_t y, int32_t scale, uint8_t colour) {
        for (unsigned char character : text) {
            auto rows = platform::Glyph(character);
            for (int32_t row = 0; row < platform::kGlyphRows; ++row) {
                for (int32_t column = 0; column < platform::kGlyphColumns; ++column) {
                    if ((rows[static_cast<size_t>(row)] & (0x10 >> column)) != 0) {
                        Fill(x + column * scale, y + row * scale, x + (column + 1) * scale,
                             y + (row + 1) * scale, colour);
                    }
                }
            }
            x += (platform::kGlyphColumns + 1) * scale;
        }
    }

    static int32_t TextWidth(const std::string& text, int32_t scale) {
        return static_cast<int32_t>(text.size()) * (platform::kGlyphColumns + 1) * scale - scale;
    }

    std::vector<uint8_t> Take() { return std::move(pixels_); }

private:
    std::vector<uint8_t> pixels_;
};

// The 4 x 4 ordered-dither threshold (0..15).
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

void Ground(Canvas& canvas) {
    for (int32_t y = 0; y < kLogoHeight; ++y) {
        int level = y * 17 / kLogoHeight;  // 0..16: the share of the lighter blue
        for (int32_t x = 0; x < kLogoWidth; ++x) {
            canvas.Set(x, y, kBayer[y % 4][x % 4] < level ? kBlue : kNavy);
        }
    }
}

void Frame(Canvas& canvas) {
    for (int32_t i = 0; i < 6; ++i) {
        uint8_t colour = i == 0 ? kWhite : i == 5 ? kBlack : kSilver;
        canvas.Fill(i, i, kLogoWidth - i, i + 1, colour);
        canvas.Fill(i, i, i + 1, kLogoHeight - i, colour);
        uint8_t shade = i == 0 ? kBlack : i == 5 ? kWhite : kGrey;
        canvas.Fill(i, kLogoHeight - i - 1, kLogoWidth - i, kLogoHeight - i, shade);
        canvas.Fill(kLogoWidth - i - 1, i, kLogoWidth - i, kLogoHeight - i, shade);
    }
}

// One disc: a cylinder of the given top (ellipse centre) and body height.
void Disc(
    Canvas& canvas, int32_t centreX, int32_t top, int32_t radiusX, int32_t radiusY, int32_t body) {
    // The body: from the top ellipse's centre line down to the lower ellipse, shaded from a
    // highlight on the left to the darker teal on the right.
    for (int32_t x = -radiusX; x <= radiusX; ++x) {
        double t = static_cast<double>(x) / radiusX;
        int32_t edge = static_cast<int32_t>(std::lround(radiusY * std::sqrt(1.0 - t * t)));
        int level = static_cast<int>((t + 1.0) * 8.0);  // 0..16 across the width
        for (int32_t y = top; y <= top + body + edge; ++y) {
            uint8_t colour = x < -radiusX * 6 / 10 && kBayer[y % 4][(x + 1000) % 4] > level * 2
                                 ? kWhite
                             : kBayer[y % 4][(x + 1000) % 4] < level - 2 ? kTeal
                                                                         : kCyan;
            canvas.Set(centreX + x, y, colour);
        }
        canvas.Set(centreX + x, top + body + edge, kBlack);
        canvas.Set(centreX + x, top + body + edge + 1, kBlack);
    }
    for (int32_t y = top; y <= top + body; ++y) {
        canvas.Set(centreX - radiusX, y, kBlack);
        canvas.Set(centreX + radiusX, y, kBlack);
    }
    // The top ellipse, lighter, with its rim.
    for (int32_t x = -radiusX; x <= radiusX; ++x) {
        double t = static_cast<double>(x) / radiusX;
        int32_t edge = static_cast<int32_t>(std::lround(radiusY * std::sqrt(1.0 - t * t)));
        for (int32_t y = -edge; y <= edge; ++y) {
            // A highlight: a flat ellipse left of the centre of the top.
            double sx = (x + radiusX / 3.0) / (radiusX / 3.0);
            double sy = (y + radiusY / 2.5) / (radiusY / 5.0);
            bool shine = sx * sx + sy * sy < 1.0;
            canvas.Set(centreX + x, top + y, shine ? kWhite : kCyan);
        }
        canvas.Set(centreX + x, top - edge, kBlack);
        canvas.Set(centreX + x, top + edge, kBlack);
    }
}

std::vector<uint8_t> Draw() {
    Canvas canvas;
    Ground(canvas);
    constexpr int32_t kCentre = kLogoWidth / 2;
    // Three discs, drawn from the bottom up so that each top covers the one below.
    for (int32_t disc = 2; disc >= 0; --disc) {
        Disc(canvas, kCentre, 46 + disc * 40, 84, 22, 34);
    }
    std::string name = "KR";
    int32_t x = kCentre - Canvas::TextWidth(name, 9) / 2;
    canvas.Text(name, x + 4, 205 + 4, 9, kBlack);  // the shadow
    canvas.Text(name, x, 205, 9, kYellow);
    std::string base = "dBASE";
    canvas.Fill(30, 276, kLogoWidth - 30, 278, kOlive);
    canvas.Text(base, kCentre - Canvas::TextWidth(base, 3) / 2, 282, 3, kWhite);
    Frame(canvas);
    return canvas.Take();
}

}  // namespace

const std::array<uint32_t, 16>& LogoPalette() {
    static const std::array<uint32_t, 16> palette = {
        0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
        0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    return palette;
}

const std::vector<uint8_t>& LogoPixels() {
    static const std::vector<uint8_t> pixels = Draw();
    return pixels;
}

}  // namespace tarnlogo
