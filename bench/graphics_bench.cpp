// Throughput of the rasteriser on a 1920 x 1080 RGB32 canvas: fills, bitmap copies, scaled
// bitmap draws and text, each timed side by side with its peer in the same run: memset/memcpy,
// pixman (fills, compositing, bilinear scaling) and cairo (glyph drawing).
//
// Every iteration runs our drawing and the peer's once each, one after the other; the counters
// x_<peer> are the ratio of the median times (ours / peer's), so that a busy machine slows both
// alike. The reported time is ours.
#include <interface/Bitmap.h>
#include <interface/font/FontEngine.h>
#include <interface/painter/Painter.h>

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int32 kWidth = 1920;
constexpr int32 kHeight = 1080;
const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Screen {
	std::vector<uint32> pixels = std::vector<uint32>((size_t)kWidth * kHeight, 0xffd8d8d8);
	BPrivate::Painter painter{BPrivate::Surface(pixels.data(), kWidth * 4, B_RGB32, kWidth,
		kHeight)};
	pixman_image_t* image = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight,
		pixels.data(), kWidth * 4);
	~Screen() { pixman_image_unref(image); }
};

// A bitmap of opaque colours with one pixel in eight transparent (B_TRANSPARENT_32_BIT, whose
// alpha is 0, so pixman's OVER skips the same pixels ours does).
void
fill_picture(BBitmap& bitmap)
{
	uint32* bits = static_cast<uint32*>(bitmap.Bits());
	int32 count = bitmap.BitsLength() / 4;
	for (int32 i = 0; i < count; i++) {
		uint32 hash = (uint32)i * 2654435761u;
		bits[i] = (hash >> 29) == 0 ? B_TRANSPARENT_MAGIC_RGBA32 : 0xff000000u | (hash >> 8);
	}
}

pixman_image_t*
pixman_of(BBitmap& bitmap)
{
	BRect b = bitmap.Bounds();
	return pixman_image_create_bits(PIXMAN_a8r8g8b8, b.IntegerWidth() + 1,
		b.IntegerHeight() + 1, static_cast<uint32_t*>(bitmap.Bits()), bitmap.BytesPerRow());
}

double
seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double
median(std::vector<double> v)
{
	if (v.empty())
		return 0;
	std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
	return v[v.size() / 2];
}

// Runs ours and each peer once per iteration and reports the ratios.
void
side_by_side(benchmark::State& state, const std::function<void()>& ours,
	const std::vector<std::pair<std::string, std::function<void()>>>& peers)
{
	std::vector<double> mine;
	std::vector<std::vector<double>> theirs(peers.size());
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		ours();
		benchmark::ClobberMemory();
		double t = seconds_since(start);
		state.SetIterationTime(t);
		mine.push_back(t);
		for (size_t i = 0; i < peers.size(); i++) {
			start = std::chrono::steady_clock::now();
			peers[i].second();
			benchmark::ClobberMemory();
			theirs[i].push_back(seconds_since(start));
		}
	}
	double m = median(mine);
	for (size_t i = 0; i < peers.size(); i++)
		state.counters["x_" + peers[i].first] = m / median(theirs[i]);
}

void
fill_full_screen(benchmark::State& state)
{
	Screen screen;
	screen.painter.State().high = make_color(216, 216, 216);
	side_by_side(state,
		[&] { screen.painter.FillRect(BRect(0, 0, kWidth - 1, kHeight - 1)); },
		{{"memset", [&] { memset(screen.pixels.data(), 0xd8, screen.pixels.size() * 4); }},
			{"pixman", [&] {
				 pixman_fill(screen.pixels.data(), kWidth, 32, 0, 0, kWidth, kHeight, 0xffd8d8d8);
			 }}});
	state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(fill_full_screen)->UseManualTime();

void
fill_blend_full_screen(benchmark::State& state)
{
	// Ours averages (B_OP_BLEND); pixman's nearest is OVER with a colour of half alpha.
	Screen screen;
	screen.painter.State().high = make_color(0, 0, 100);
	screen.painter.State().mode = B_OP_BLEND;
	pixman_color_t half = {0, 0, 0x3200, 0x8000};
	pixman_rectangle16_t all = {0, 0, (uint16_t)kWidth, (uint16_t)kHeight};
	side_by_side(state,
		[&] { screen.painter.FillRect(BRect(0, 0, kWidth - 1, kHeight - 1)); },
		{{"pixman", [&] {
			 pixman_image_fill_rectangles(PIXMAN_OP_OVER, screen.image, &half, 1, &all);
		 }}});
	state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(fill_blend_full_screen)->UseManualTime();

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
	fill_picture(bitmap);
	BPrivate::Surface source = bitmap._Surface();
	pixman_image_t* picture = pixman_of(bitmap);
	side_by_side(state, [&] { screen.painter.DrawBitmap(source, BPoint(0, 0)); },
		{{"memcpy",
			 [&] {
				 memcpy(screen.pixels.data(), bitmap.Bits(), screen.pixels.size() * 4);
			 }},
			{"pixman", [&] {
				 pixman_image_composite32(PIXMAN_OP_SRC, picture, nullptr, screen.image, 0, 0,
					 0, 0, 0, 0, kWidth, kHeight);
			 }}});
	pixman_image_unref(picture);
	state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(bitmap_copy_full_screen)->UseManualTime();

void
bitmap_over_full_screen(benchmark::State& state)
{
	Screen screen;
	BBitmap bitmap(BRect(0, 0, kWidth - 1, kHeight - 1), B_RGB32);
	fill_picture(bitmap);
	screen.painter.State().mode = B_OP_OVER;
	BPrivate::Surface source = bitmap._Surface();
	pixman_image_t* picture = pixman_of(bitmap);
	side_by_side(state, [&] { screen.painter.DrawBitmap(source, BPoint(0, 0)); },
		{{"pixman", [&] {
			 pixman_image_composite32(PIXMAN_OP_OVER, picture, nullptr, screen.image, 0, 0, 0,
				 0, 0, 0, kWidth, kHeight);
		 }}});
	pixman_image_unref(picture);
	state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(bitmap_over_full_screen)->UseManualTime();

void
bitmap_scaled_to_full_screen(benchmark::State& state)
{
	// A slide: a 1280 x 720 picture enlarged to the screen, and a 4000 x 3000 photo reduced;
	// pixman scales with its bilinear filter.
	Screen screen;
	int32 w = state.range(0), h = state.range(1);
	BBitmap bitmap(BRect(0, 0, w - 1, h - 1), B_RGB32);
	uint32* bits = static_cast<uint32*>(bitmap.Bits());
	for (int32 i = 0; i < w * h; i++)
		bits[i] = 0xff000000u | (uint32)(i * 2654435761u >> 8);
	BPrivate::Surface source = bitmap._Surface();
	pixman_image_t* picture = pixman_of(bitmap);
	pixman_transform_t scale;
	pixman_transform_init_scale(&scale, pixman_double_to_fixed((double)w / kWidth),
		pixman_double_to_fixed((double)h / kHeight));
	pixman_image_set_transform(picture, &scale);
	pixman_image_set_filter(picture, PIXMAN_FILTER_BILINEAR, nullptr, 0);
	pixman_image_set_repeat(picture, PIXMAN_REPEAT_PAD);
	std::vector<std::pair<std::string, std::function<void()>>> peers = {{"pixman", [&] {
		pixman_image_composite32(PIXMAN_OP_SRC, picture, nullptr, screen.image, 0, 0, 0, 0, 0,
			0, kWidth, kHeight);
	}}};
	// Reducing, bilinear filtering reads only the four pixels nearest to each destination
	// pixel's centre; pixman's own reduction filter that reads every source pixel (as ours
	// does) is a box convolution.
	pixman_image_t* boxed = nullptr;
	if (w > kWidth) {
		boxed = pixman_of(bitmap);
		pixman_image_set_transform(boxed, &scale);
		pixman_image_set_repeat(boxed, PIXMAN_REPEAT_PAD);
		int count = 0;
		pixman_fixed_t* params = pixman_filter_create_separable_convolution(&count,
			pixman_double_to_fixed((double)w / kWidth), pixman_double_to_fixed((double)h / kHeight),
			PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1);
		pixman_image_set_filter(boxed, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
		free(params);
		peers.push_back({"pixman_box", [&] {
			pixman_image_composite32(PIXMAN_OP_SRC, boxed, nullptr, screen.image, 0, 0, 0, 0, 0,
				0, kWidth, kHeight);
		}});
	}
	side_by_side(state,
		[&] {
			screen.painter.DrawBitmap(source, source.Bounds(),
				BRect(0, 0, kWidth - 1, kHeight - 1));
		},
		peers);
	if (boxed != nullptr)
		pixman_image_unref(boxed);
	pixman_image_unref(picture);
	state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(bitmap_scaled_to_full_screen)
	->Args({1280, 720})
	->Args({4000, 3000})
	->Unit(benchmark::kMillisecond)
	->UseManualTime();

void
text_lines(benchmark::State& state)
{
	// 67 lines of 63 characters at 12 pixels, black on the screen's grey; cairo draws the same
	// face at the same size, unhinted and grey-antialiased, from glyphs laid out beforehand.
	BPrivate::pin_font_file(kFontFile);
	Screen screen;
	screen.painter.State().low = make_color(216, 216, 216);
	const char* line = "Corvale — the quick brown fox jumps over the lazy dog 0123456789";

	FT_Library library;
	FT_Init_FreeType(&library);
	FT_Face face;
	FT_New_Face(library, kFontFile, 0, &face);
	cairo_surface_t* surface = cairo_image_surface_create_for_data(
		reinterpret_cast<unsigned char*>(screen.pixels.data()), CAIRO_FORMAT_RGB24, kWidth,
		kHeight, kWidth * 4);
	cairo_t* cr = cairo_create(surface);
	cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
	cairo_set_font_face(cr, cairoFace);
	cairo_set_font_size(cr, 12);
	cairo_font_options_t* options = cairo_font_options_create();
	cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
	cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
	cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
	cairo_set_font_options(cr, options);
	cairo_set_source_rgb(cr, 0, 0, 0);
	std::vector<std::vector<cairo_glyph_t>> lines;
	for (int y = 14; y < kHeight; y += 16) {
		cairo_glyph_t* glyphs = nullptr;
		int count = 0;
		cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), 4, y, line, -1, &glyphs,
			&count, nullptr, nullptr, nullptr);
		lines.emplace_back(glyphs, glyphs + count);
		cairo_glyph_free(glyphs);
	}

	int64 glyphs = 0;
	side_by_side(state,
		[&] {
			for (int y = 14; y < kHeight; y += 16) {
				screen.painter.DrawString(line, -1, BPoint(4, y));
				glyphs += 63;
			}
		},
		{{"cairo", [&] {
			 for (const auto& glyphLine : lines)
				 cairo_show_glyphs(cr, glyphLine.data(), (int)glyphLine.size());
			 cairo_surface_flush(surface);
		 }}});
	state.SetItemsProcessed(glyphs);

	cairo_font_options_destroy(options);
	cairo_destroy(cr);
	cairo_font_face_destroy(cairoFace);
	cairo_surface_destroy(surface);
	FT_Done_Face(face);
	FT_Done_FreeType(library);
}
BENCHMARK(text_lines)->Unit(benchmark::kMillisecond)->UseManualTime();

void
huge_text_clipped(benchmark::State& state)
{
	// Forty glyphs at 10 000 pixels into a 200 x 100 surface: only what the surface shows is
	// rendered.
	BPrivate::pin_font_file(kFontFile);
	std::vector<uint32> pixels(200 * 100, 0xffd8d8d8);
	BPrivate::Painter painter(BPrivate::Surface(pixels.data(), 200 * 4, B_RGB32, 200, 100));
	painter.State().font.SetSize(10000);
	for (auto _ : state) {
		painter.DrawString("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", -1, BPoint(-1000, 80));
		benchmark::ClobberMemory();
	}
}
BENCHMARK(huge_text_clipped)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
