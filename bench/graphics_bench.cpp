// Throughput of the rasteriser on a 1920 x 1080 RGB32 canvas: fills, bitmap copies, scaled
// bitmap draws and text.
#include <interface/Bitmap.h>
#include <interface/font/FontEngine.h>
#include <interface/painter/Painter.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int32 kWidth = 1920;
constexpr int32 kHeight = 1080;

struct Screen {
	std::vector<uint32> pixels = std::vector<uint32>((size_t)kWidth * kHeight, 0xffd8d8d8);
	BPrivate::Painter painter{BPrivate::Surface(pixels.data(), kWidth * 4, B_RGB32, kWidth,
		kHeight)};
};

void
fill_full_screen(benchmark::State& state)
{
	Screen screen;
	screen.painter.State().high = make_color(216, 216, 216);
	for (auto _ : state) {
		screen.painter.FillRect(BRect(0, 0, kWidth - 1, kHeight - 1));
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(fill_full_screen);

void
fill_blend_full_screen(benchmark::State& state)
{
	Screen screen;
	screen.painter.State().high = make_color(0, 0, 100);
	screen.painter.State().mode = B_OP_BLEND;
	for (auto _ : state) {
		screen.painter.FillRect(BRect(0, 0, kWidth - 1, kHeight - 1));
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(fill_blend_full_screen);

void
fill_small_rects_clipped(benchmark::State& state)
{
	// A busy window: a clipping region of 200 rectangles and many small fills.
	Screen screen;
	BRegion clip;
	for (int i = 0; i < 200; i++)
		clip.Include(BRect((i * 97) % kWidth, (i * 53) % kHeight, (i * 97) % kWidth + 150,
			(i * 53) % kHeight + 40));
	screen.painter.SetClipping(&clip);
	for (auto _ : state) {
		for (int i = 0; i < 1000; i++) {
			float x = (i * 37) % kWidth, y = (i * 71) % kHeight;
			screen.painter.FillRect(BRect(x, y, x + 20, y + 16));
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(fill_small_rects_clipped);

void
bitmap_copy_full_screen(benchmark::State& state)
{
	Screen screen;
	BBitmap bitmap(BRect(0, 0, kWidth - 1, kHeight - 1), B_RGB32);
	BPrivate::Surface source = bitmap._Surface();
	for (auto _ : state) {
		screen.painter.DrawBitmap(source, BPoint(0, 0));
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(bitmap_copy_full_screen);

void
bitmap_over_full_screen(benchmark::State& state)
{
	Screen screen;
	BBitmap bitmap(BRect(0, 0, kWidth - 1, kHeight - 1), B_RGB32);
	screen.painter.State().mode = B_OP_OVER;
	BPrivate::Surface source = bitmap._Surface();
	for (auto _ : state) {
		screen.painter.DrawBitmap(source, BPoint(0, 0));
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(bitmap_over_full_screen);

void
bitmap_scaled_to_full_screen(benchmark::State& state)
{
	// A slide: a 1280 x 720 picture enlarged to the screen, and a 4000 x 3000 photo reduced.
	Screen screen;
	int32 w = state.range(0), h = state.range(1);
	BBitmap bitmap(BRect(0, 0, w - 1, h - 1), B_RGB32);
	uint32* bits = static_cast<uint32*>(bitmap.Bits());
	for (int32 i = 0; i < w * h; i++)
		bits[i] = 0xff000000u | (uint32)(i * 2654435761u >> 8);
	BPrivate::Surface source = bitmap._Surface();
	for (auto _ : state) {
		screen.painter.DrawBitmap(source, source.Bounds(), BRect(0, 0, kWidth - 1, kHeight - 1));
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(bitmap_scaled_to_full_screen)->Args({1280, 720})->Args({4000, 3000})->Unit(benchmark::kMillisecond);

void
text_lines(benchmark::State& state)
{
	BPrivate::pin_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
	Screen screen;
	screen.painter.State().low = make_color(216, 216, 216);
	const char* line = "Corvale — the quick brown fox jumps over the lazy dog 0123456789";
	int64 glyphs = 0;
	for (auto _ : state) {
		for (int y = 14; y < kHeight; y += 16) {
			screen.painter.DrawString(line, -1, BPoint(4, y));
			glyphs += 63;
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(glyphs);
}
BENCHMARK(text_lines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
