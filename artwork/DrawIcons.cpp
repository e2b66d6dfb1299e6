// Draws the suite's icons: each program's icon at 32 and 16 pixels in CMAP8 (the system
// palette, index B_TRANSPARENT_8_BIT where nothing is drawn) and at 48 and 256 pixels as
// RGBA PNG for the desktop's icon theme, and the slide show controller's icons.
//
//   corvale-artwork FOLDER
//
// writes NAME-32.cmap8, NAME-16.cmap8 (raw palette indices, row by row) and, for the three
// programs, NAME-48.png and NAME-256.png, plus NAME-SIZE.preview.png of every CMAP8 icon as
// the palette shows it. Shapes are described on a 32 x 32 grid and drawn at any size with
// 8 x 8 samples per pixel; outlines keep at least one pixel.
#include <display/Display.h>
#include <interface/GraphicsDefs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Components run from 0 to 1 and are not premultiplied: r, g and b keep their full strength
// however small a is. Canvas::Over divides by the resulting alpha to keep it that way, and both
// writers read the pixels on that basis.
struct Color
{
	float r, g, b, a;
};

Color
rgb(int r, int g, int b, float a = 1)
{
	return Color{r / 255.f, g / 255.f, b / 255.f, a};
}

struct Point
{
	float x, y;
};

// A shape is a test on grid coordinates.
typedef std::function<bool(float x, float y)> Shape;

// Pulls the sample to the nearest point of the rectangle shrunk by radius and tests the distance
// between the two, so only the corners get rounded. For (6, 6, 26, 26, 2.5) the sample (6.5, 6.5)
// is pulled to (8.5, 8.5); the squared distance 8 exceeds 6.25, so it is outside. The radius must
// not exceed half of either side, or std::clamp gets its bounds in the wrong order.
Shape
rounded_rect(float left, float top, float right, float bottom, float radius)
{
	return [=](float x, float y) {
		if (x < left || x > right || y < top || y > bottom)
			return false;
		float cx = std::clamp(x, left + radius, right - radius);
		float cy = std::clamp(y, top + radius, bottom - radius);
		return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
	};
}

Shape
circle(float cx, float cy, float radius)
{
	return [=](float x, float y) {
		return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
	};
}

// Even-odd test: each edge crossed to the right of the sample flips the answer. The outline closes
// itself, since j starts at the last point; an empty list is never inside.
Shape
polygon(std::vector<Point> points)
{
	return [points](float x, float y) {
		bool inside = false;
		for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
			const Point& a = points[i];
			const Point& b = points[j];
			// The first half is true only when the edge's ends lie on different sides of y, so
			// horizontal edges drop out and b.y - a.y is never zero in the division.
			if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
				inside = !inside;
		}
		return inside;
	};
}

// A thick line with round ends.
Shape
capsule(Point a, Point b, float width)
{
	return [=](float x, float y) {
		float dx = b.x - a.x, dy = b.y - a.y;
		// This is the squared length, which is what the projection below divides by. When a and b
		// coincide, t stays 0 and the shape becomes a circle around a.
		float length = dx * dx + dy * dy;
		float t = length > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length, 0.f, 1.f) : 0;
		float px = a.x + t * dx - x, py = a.y + t * dy - y;
		// The width is the full thickness, so the distance is compared with half of it, squared:
		// width 3 reaches 1.5 units to each side and past both ends.
		return px * px + py * py <= width * width / 4;
	};
}

// A square image, transparent at first, on which later fills cover earlier ones. Drawing code
// works in grid units whatever the size: at 16 pixels Pixel() is 2, so Width(1) gives 2 units,
// while at 48 it stays 1 unit, or 1.5 pixels.
class Canvas
{
public:
	explicit Canvas(int size) : fSize(size), fPixels((size_t)size * size, Color{0, 0, 0, 0}) {}

	int Size() const { return fSize; }
	float Scale() const { return fSize / 32.f; }
	// One pixel of this canvas in grid units: outlines are at least this wide.
	float Pixel() const { return 32.f / fSize; }
	// A width given for 32 pixels, at least `pixels` pixels here.
	float Width(float units, float pixels = 1) const { return std::max(units, pixels * Pixel()); }

	// Paints a shape with a colour that may vary over the grid.
	void Fill(const Shape& shape, const std::function<Color(float x, float y)>& color)
	{
		// From 128 pixels up, 9 samples per pixel are taken instead of 64. At 256 pixels that is
		// 589,824 shape tests per fill rather than 4,194,304.
		const int n = fSize >= 128 ? 3 : 8;
		for (int py = 0; py < fSize; py++) {
			for (int px = 0; px < fSize; px++) {
				int hits = 0;
				for (int sy = 0; sy < n; sy++) {
					for (int sx = 0; sx < n; sx++) {
						float x = (px + (sx + 0.5f) / n) / Scale();
						float y = (py + (sy + 0.5f) / n) / Scale();
						if (shape(x, y))
							hits++;
					}
				}
				if (hits == 0)
					continue;
				float coverage = hits / float(n * n);
				// The colour is taken once, at the pixel's centre, and only the shape is sampled
				// finely. Coverage then scales its alpha: 32 hits of 64 with an opaque colour
				// blend at 0.5.
				Color c = color((px + 0.5f) / Scale(), (py + 0.5f) / Scale());
				Over(fPixels[(size_t)py * fSize + px], c, c.a * coverage);
			}
		}
	}

	void Fill(const Shape& shape, Color color)
	{
		Fill(shape, [color](float, float) { return color; });
	}

	// A vertical gradient between two colours over [top, bottom].
	void FillGradient(const Shape& shape, Color top, Color bottom, float from, float to)
	{
		Fill(shape, [=](float, float y) {
			// Beyond the two ends the colour stays flat. The ends must differ, as their difference
			// is the divisor.
			float t = std::clamp((y - from) / (to - from), 0.f, 1.f);
			return Color{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
			    top.b + (bottom.b - top.b) * t, top.a + (bottom.a - top.a) * t};
		});
	}

	// The line is centred on the edges, so half its width lies outside the polygon. The round ends
	// fill the corners, and the modulo joins the last point to the first. Edges are blended one
	// after another, so a translucent colour would build up where they meet.
	void StrokePolygon(const std::vector<Point>& points, float width, Color color)
	{
		for (size_t i = 0; i < points.size(); i++)
			Fill(capsule(points[i], points[(i + 1) % points.size()], width), color);
	}

	const Color& At(int x, int y) const { return fPixels[(size_t)y * fSize + x]; }

private:
	static void Over(Color& under, Color c, float alpha)
	{
		// Two layers of alpha 0.5 give 0.5 + 0.5 * 0.5 = 0.75. Leaving at zero avoids dividing by
		// it below.
		float outA = alpha + under.a * (1 - alpha);
		if (outA <= 0)
			return;
		under.r = (c.r * alpha + under.r * under.a * (1 - alpha)) / outA;
		under.g = (c.g * alpha + under.g * under.a * (1 - alpha)) / outA;
		under.b = (c.b * alpha + under.b * under.a * (1 - alpha)) / outA;
		// Alpha must be stored last, because the three lines above still need the old value.
		under.a = outA;
	}

	int fSize;
	std::vector<Color> fPixels;
};

const Color kOutline = rgb(40, 40, 48);

// Corvale, the file browser: a folder with a magnifying glass.
void
draw_corvale(Canvas& c)
{
	float line = c.Width(1);
	std::vector<Point> back = {{3, 7}, {12, 7}, {14.5f, 9.5f}, {28, 9.5f}, {28, 26}, {3, 26}};
	c.Fill(polygon(back), kOutline);
	// The outline here is not stroked: the dark polygon is painted whole and this smaller one over
	// it, leaving a rim about one line wide.
	std::vector<Point> backInside = {{3 + line, 7 + line}, {12 - line * 0.4f, 7 + line},
	    {14 - line * 0.4f, 9.5f + line}, {28 - line, 9.5f + line}, {28 - line, 26 - line},
	    {3 + line, 26 - line}};
	c.FillGradient(polygon(backInside), rgb(232, 168, 56), rgb(200, 128, 32), 7, 26);
	std::vector<Point> front = {{5, 13}, {30, 13}, {27.5f, 27}, {2.5f, 27}};
	c.FillGradient(polygon(front), rgb(255, 214, 102), rgb(240, 176, 48), 13, 27);
	c.StrokePolygon(front, line, kOutline);
	// The magnifying glass over the folder's corner.
	c.Fill(capsule({24.5f, 24.5f}, {29.5f, 29.5f}, c.Width(3, 2)), kOutline);
	c.Fill(circle(20.5f, 20.5f, 6.2f), kOutline);
	// The glass has to come after the handle, whose inner end reaches under it. The rim is 1.6
	// units at 32 pixels and 2 units, one pixel, at 16.
	c.Fill(circle(20.5f, 20.5f, 6.2f - c.Width(1.6f)), rgb(190, 226, 255, 1));
	c.Fill(circle(19, 19, 2.2f), rgb(255, 255, 255, 0.8f));
}

// Quillet, the entry-information tool: a page with an information badge.
void
draw_quillet(Canvas& c)
{
	float line = c.Width(1);
	std::vector<Point> page = {{6, 2.5f}, {20, 2.5f}, {26, 8.5f}, {26, 29.5f}, {6, 29.5f}};
	c.FillGradient(polygon(page), rgb(255, 255, 255), rgb(226, 230, 238), 2.5f, 29.5f);
	c.StrokePolygon(page, line, kOutline);
	std::vector<Point> fold = {{20, 2.5f}, {20, 8.5f}, {26, 8.5f}};
	c.Fill(polygon(fold), rgb(200, 204, 214));
	c.StrokePolygon(fold, line, kOutline);
	if (c.Size() >= 32) {
		for (float y : {12.f, 15.5f, 19.f})
			c.Fill(
			    capsule({9.5f, y}, {y < 13 ? 22.f : 16.f, y}, c.Width(1.4f)), rgb(140, 146, 160));
	} else {
		c.Fill(capsule({9.5f, 12}, {21, 12}, c.Width(1.4f)), rgb(140, 146, 160));
	}
	c.Fill(circle(21.5f, 23, 7.5f), kOutline);
	c.FillGradient(circle(21.5f, 23, 7.5f - line), rgb(74, 144, 226), rgb(32, 92, 186), 16, 30);
	c.Fill(circle(21.5f, 19.3f, c.Width(1.5f, 0.9f)), rgb(255, 255, 255));
	c.Fill(capsule({21.5f, 22.5f}, {21.5f, 27}, c.Width(2.6f, 1.8f)), rgb(255, 255, 255));
}

// Velmora, the slide show: a framed landscape on a stand.
void
draw_velmora(Canvas& c)
{
	// The legs go first so that the frame hides the point where they meet.
	c.Fill(capsule({16, 25}, {10, 31}, c.Width(2, 1.4f)), kOutline);
	c.Fill(capsule({16, 25}, {22, 31}, c.Width(2, 1.4f)), kOutline);
	c.Fill(rounded_rect(2, 4, 30, 26, 2), kOutline);
	float line = c.Width(1.6f);
	c.FillGradient(rounded_rect(2 + line, 4 + line, 30 - line, 26 - line, 1), rgb(96, 170, 240),
	    rgb(200, 230, 255), 4, 20);
	Shape picture = rounded_rect(2 + line, 4 + line, 30 - line, 26 - line, 1);
	c.Fill(circle(22.5f, 10.5f, 2.8f), rgb(255, 214, 64));
	std::vector<Point> far = {{3, 22}, {11, 12}, {16, 18}, {20, 14}, {29, 23}, {29, 25}, {3, 25}};
	// The hills run from x = 3 to 29, wider than the opening in the frame, so they are clipped to
	// the picture to keep the frame visible.
	c.Fill([=](float x, float y) { return picture(x, y) && polygon(far)(x, y); }, rgb(76, 150, 86));
	std::vector<Point> near = {{3, 25}, {3, 21}, {10, 19}, {18, 22}, {29, 20}, {29, 25}};
	c.Fill(
	    [=](float x, float y) { return picture(x, y) && polygon(near)(x, y); }, rgb(46, 112, 58));
}

void
draw_play(Canvas& c)
{
	std::vector<Point> triangle = {{8, 5}, {26, 16}, {8, 27}};
	c.FillGradient(polygon(triangle), rgb(110, 210, 110), rgb(40, 150, 50), 5, 27);
	c.StrokePolygon(triangle, c.Width(1.4f), kOutline);
}

void
draw_pause(Canvas& c)
{
	for (float left : {5.5f, 18.5f}) {
		c.Fill(rounded_rect(left, 5, left + 8, 27, 1.5f), kOutline);
		float line = c.Width(1.2f);
		c.FillGradient(rounded_rect(left + line, 5 + line, left + 8 - line, 27 - line, 1),
		    rgb(130, 170, 230), rgb(50, 90, 170), 5, 27);
	}
}

void
draw_stop(Canvas& c)
{
	c.Fill(rounded_rect(6, 6, 26, 26, 2.5f), kOutline);
	float line = c.Width(1.3f);
	c.FillGradient(rounded_rect(6 + line, 6 + line, 26 - line, 26 - line, 1.5f), rgb(240, 100, 90),
	    rgb(180, 30, 30), 6, 26);
}

void
draw_about(Canvas& c)
{
	c.Fill(circle(16, 16, 13.5f), kOutline);
	c.FillGradient(
	    circle(16, 16, 13.5f - c.Width(1.3f)), rgb(90, 160, 236), rgb(32, 92, 186), 3, 29);
	c.Fill(circle(16, 9.5f, c.Width(2.4f, 1.2f)), rgb(255, 255, 255));
	c.Fill(capsule({16, 14.5f}, {16, 23.5f}, c.Width(4, 2.2f)), rgb(255, 255, 255));
}

uint8
to8(float value)
{
	// Clamping comes before the cast, which would otherwise wrap values out of range. 0.5 becomes
	// 128.
	return (uint8)std::lround(std::clamp(value, 0.f, 1.f) * 255);
}

bool
write_cmap8(const Canvas& c, const std::string& folder, const std::string& name)
{
	std::vector<uint8> bits((size_t)c.Size() * c.Size());
	std::vector<uint32> preview(bits.size());
	const color_map* palette = system_colors();
	for (int y = 0; y < c.Size(); y++) {
		for (int x = 0; x < c.Size(); x++) {
			const Color& p = c.At(x, y);
			uint8 index = B_TRANSPARENT_8_BIT;
			// A palette index cannot be partly transparent, so a pixel is either dropped or made
			// fully opaque, with the split at alpha 0.5. Since the colour is not premultiplied, a
			// half-covered edge pixel keeps its full colour.
			if (p.a >= 0.5f)
				index = index_for_color(rgb_color{to8(p.r), to8(p.g), to8(p.b), 255});
			bits[(size_t)y * c.Size() + x] = index;
			rgb_color shown = palette->color_list[index];
			preview[(size_t)y * c.Size() + x] =
			    index == B_TRANSPARENT_8_BIT
			        ? 0
			        : 0xff000000u | (uint32)shown.red << 16 | (uint32)shown.green << 8 | shown.blue;
		}
	}
	std::string base = folder + "/" + name + "-" + std::to_string(c.Size());
	FILE* file = fopen((base + ".cmap8").c_str(), "wb");
	if (file == nullptr || fwrite(bits.data(), 1, bits.size(), file) != bits.size()) {
		if (file != nullptr)
			fclose(file);
		return false;
	}
	// Buffered bytes may reach the disk only on closing, so a failure here counts as a failed
	// write too.
	if (fclose(file) != 0)
		return false;
	display::PixelBuffer buffer{preview.data(), c.Size(), c.Size(), c.Size()};
	return display::write_png((base + ".preview.png").c_str(), buffer, true) == B_OK;
}

bool
write_rgba(const Canvas& c, const std::string& folder, const std::string& name)
{
	std::vector<uint32> pixels((size_t)c.Size() * c.Size());
	for (int y = 0; y < c.Size(); y++) {
		for (int x = 0; x < c.Size(); x++) {
			const Color& p = c.At(x, y);
			// Packed as alpha, red, green, blue from the top byte down, with soft edges kept in
			// the alpha.
			pixels[(size_t)y * c.Size() + x] =
			    (uint32)to8(p.a) << 24 | (uint32)to8(p.r) << 16 | (uint32)to8(p.g) << 8 | to8(p.b);
		}
	}
	display::PixelBuffer buffer{pixels.data(), c.Size(), c.Size(), c.Size()};
	std::string path = folder + "/" + name + "-" + std::to_string(c.Size()) + ".png";
	return display::write_png(path.c_str(), buffer, true) == B_OK;
}

} // namespace

int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: corvale-artwork FOLDER\n");
		return 2;
	}
	std::string folder = argv[1];
	// Every size is drawn afresh rather than scaled from another, which lets the minimum widths
	// take effect.
	struct Icon
	{
		const char* name;
		void (*draw)(Canvas&);
		std::vector<int> cmap8Sizes;
		std::vector<int> pngSizes;
	};
	const std::vector<Icon> icons = {
	    {"corvale", draw_corvale, {32, 16}, {48, 256}},
	    {"quillet", draw_quillet, {32, 16}, {48, 256}},
	    {"velmora", draw_velmora, {32, 16}, {48, 256}},
	    {"play", draw_play, {16}, {}},
	    {"pause", draw_pause, {32, 16}, {}},
	    {"stop", draw_stop, {16}, {}},
	    {"about", draw_about, {16}, {}},
	};
	// The first failure ends the run with 1 and leaves the files already written; wrong usage
	// returns 2. A full run writes 11 CMAP8 files, their 11 previews and 6 icon PNGs.
	for (const Icon& icon : icons) {
		for (int size : icon.cmap8Sizes) {
			Canvas canvas(size);
			icon.draw(canvas);
			if (!write_cmap8(canvas, folder, icon.name)) {
				fprintf(stderr, "corvale-artwork: cannot write %s in %s\n", icon.name, argv[1]);
				return 1;
			}
		}
		for (int size : icon.pngSizes) {
			Canvas canvas(size);
			icon.draw(canvas);
			if (!write_rgba(canvas, folder, icon.name)) {
				fprintf(stderr, "corvale-artwork: cannot write %s in %s\n", icon.name, argv[1]);
				return 1;
			}
		}
	}
	return 0;
}
