// Decoding a 4000 x 3000 JPEG and a 2000 x 1500 PNG through BTranslationUtils::GetBitmapFile
// against libjpeg-turbo and libpng used directly in this process on the same file (the goal: a
// ratio of at most 1.1), and encoding 1920 x 1080 pixels to JPEG through the roster against
// cjpeg on the same pixels. The files come from the corpus ($CORPUS, default /tmp/corpus:
// jpg/img_0001.jpg, png/pic_0001.png) when it has them, else they are made in /tmp.
#include <interface/Bitmap.h>
#include <storage/File.h>
#include <translation/BitmapStream.h>
#include <translation/TranslationPrivate.h>
#include <translation/TranslationUtils.h>
#include <translation/TranslatorRoster.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include <jpeglib.h>
#include <png.h>

// Each comparison runs our code and its peer one after the other inside the same loop, so a change
// in the machine's load reaches both. Only our time is reported as the iteration time; the peer's
// mean and the ratio are counters. The decoders share one contract: they return the number of
// pixel bytes they produced, or 0 on failure, and compare relies on that to skip a file that does
// not decode. Pictures made for lack of a corpus stay in /tmp and serve later runs.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double
seconds_since(Clock::time_point start)
{
	return std::chrono::duration<double>(Clock::now() - start).count();
}

// An empty result means the file is not there; jpeg_file and png_file then fall back to a made
// picture.
std::string
corpus_file(const char* relative)
{
	const char* corpus = getenv("CORPUS");
	std::string path = std::string(corpus != nullptr ? corpus : "/tmp/corpus") + "/" + relative;
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? path : std::string();
}

// A photo-like test picture: smooth gradients with some texture, so that the codecs work as
// they would on a photo rather than on flat colour.
std::unique_ptr<BBitmap>
make_picture(int32 width, int32 height)
{
	auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGB32);
	uint32 seed = 12345;
	for (int32 y = 0; y < height; y++) {
		uint8* row = static_cast<uint8*>(bitmap->Bits()) + (size_t)y * bitmap->BytesPerRow();
		for (int32 x = 0; x < width; x++) {
			// The seed starts from a fixed value and unsigned arithmetic wraps at 32 bits, so
			// every run makes the same picture.
			seed = seed * 1103515245 + 12345;
			// The top five bits give 0 to 31, so the noise lies between -16 and 15. They are taken
			// from the top because the low bits of such a generator repeat after short periods.
			int noise = (int)(seed >> 27) - 16;
			// B_RGB32 keeps blue first in memory. At x = 2000 of 4000 the gradient is 2000 * 255 /
			// 4000 = 127, and the noise moves it to between 111 and 142; near the edges the clamp
			// keeps the sum within a byte.
			row[x * 4 + 0] = (uint8)std::clamp(x * 255 / width + noise, 0, 255);
			row[x * 4 + 1] = (uint8)std::clamp(y * 255 / height + noise, 0, 255);
			// The XOR pattern gives 0 to 255, halved to 0 to 127 and raised to 64 to 191, which
			// puts fine detail on top of the two smooth gradients.
			row[x * 4 + 2] = (uint8)std::clamp(((x ^ y) & 0xFF) / 2 + 64 + noise, 0, 255);
			row[x * 4 + 3] = 255;
		}
	}
	return bitmap;
}

std::string
made_file(const char* name, int32 width, int32 height, uint32 type)
{
	std::string path = std::string("/tmp/") + name;
	struct stat st;
	// A file that already has this name is used as it stands. After a change to make_picture or to
	// the sizes, delete it by hand or the old picture is measured.
	if (stat(path.c_str(), &st) == 0)
		return path;
	BBitmapStream stream(make_picture(width, height).release());
	BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
	if (BTranslatorRoster::Default()->Translate(&stream, nullptr, nullptr, &file, type) != B_OK)
		return std::string();
	return path;
}

const std::string&
jpeg_file()
{
	// The static makes the choice, and any slow encoding, happen once, on the first call. The path
	// stays empty when there is no corpus file and making one failed.
	static const std::string path = [] {
		std::string corpus = corpus_file("jpg/img_0001.jpg");
		return !corpus.empty()
		           ? corpus
		           : made_file("bench-translation-4000x3000.jpg", 4000, 3000, B_JPEG_FORMAT);
	}();
	return path;
}

const std::string&
png_file()
{
	static const std::string path = [] {
		std::string corpus = corpus_file("png/pic_0001.png");
		return !corpus.empty()
		           ? corpus
		           : made_file("bench-translation-2000x1500.png", 2000, 1500, B_PNG_FORMAT);
	}();
	return path;
}

// libjpeg-turbo as a program would use it: stdio source, 32-bit BGRX rows into one buffer.
struct JpegError
{
	// This must stay the first member: libjpeg only knows the address of pub, and jpeg_error_exit
	// casts that address back to the whole JpegError.
	jpeg_error_mgr pub;
	jmp_buf jump;
};

void
jpeg_error_exit(j_common_ptr info)
{
	// libjpeg requires error_exit not to return, and its default handler ends the process. Jumping
	// back to the setjmp turns a bad file into a result of 0.
	longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

size_t
decode_jpeg_directly(const char* path)
{
	FILE* file = fopen(path, "rb");
	if (file == nullptr)
		return 0;
	jpeg_decompress_struct info;
	JpegError error;
	info.err = jpeg_std_error(&error.pub);
	error.pub.error_exit = jpeg_error_exit;
	uint8* pixels = nullptr;
	// setjmp returns 0 when first called and 1 when jpeg_error_exit jumps here. It has to be set
	// before the first libjpeg call that can raise an error.
	if (setjmp(error.jump)) {
		jpeg_destroy_decompress(&info);
		fclose(file);
		free(pixels);
		return 0;
	}
	jpeg_create_decompress(&info);
	jpeg_stdio_src(&info, file);
	jpeg_read_header(&info, TRUE);
	// The order matters: jpeg_read_header fills in the default output format, so this comes after
	// it, and jpeg_start_decompress fixes the format and the output size that the buffer is
	// computed from.
	info.out_color_space = JCS_EXT_BGRX;
	jpeg_start_decompress(&info);
	size_t rowBytes = (size_t)info.output_width * 4;
	pixels = static_cast<uint8*>(malloc(rowBytes * info.output_height));
	while (info.output_scanline < info.output_height) {
		// jpeg_read_scanlines advances output_scanline, so the target row is computed afresh each
		// time and the loop ends without a counter of its own.
		JSAMPROW row = pixels + rowBytes * info.output_scanline;
		jpeg_read_scanlines(&info, &row, 1);
	}
	jpeg_finish_decompress(&info);
	jpeg_destroy_decompress(&info);
	fclose(file);
	size_t size = rowBytes * info.output_height;
	// Using one byte from the middle keeps the compiler from treating the decoded pixels as
	// unused.
	benchmark::DoNotOptimize(pixels[size / 2]);
	free(pixels);
	return size;
}

// libpng likewise: stdio, expanded to 8-bit BGRA (filler for opaque images), read whole.
size_t
decode_png_directly(const char* path)
{
	FILE* file = fopen(path, "rb");
	if (file == nullptr)
		return 0;
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	uint8* pixels = nullptr;
	std::vector<png_bytep> rows;
	// With no error functions given, libpng's own handler jumps to this buffer. The vector of rows
	// is declared above it so that the jump does not leave the scope of an object with a
	// destructor.
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_read_struct(&png, &info, nullptr);
		fclose(file);
		free(pixels);
		return 0;
	}
	png_init_io(png, file);
	png_read_info(png, info);
	png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
	// This is the type stored in the file, before the conversions below. Palette images carry the
	// colour bit too, so only grey images take the gray-to-RGB step.
	int colorType = png_get_color_type(png, info);
	png_set_expand(png);
	png_set_strip_16(png);
	if (!(colorType & PNG_COLOR_MASK_COLOR))
		png_set_gray_to_rgb(png);
	png_set_bgr(png);
	if (!(colorType & PNG_COLOR_MASK_ALPHA))
		png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
	png_set_interlace_handling(png);
	// This has to follow all the png_set calls, since it settles the row layout they lead to. The
	// four bytes per pixel assumed for rowBytes come from them: 2000 x 1500 needs 8000 bytes a row
	// and 12,000,000 in all.
	png_read_update_info(png, info);
	size_t rowBytes = (size_t)width * 4;
	pixels = static_cast<uint8*>(malloc(rowBytes * height));
	rows.resize(height);
	for (png_uint_32 y = 0; y < height; y++)
		rows[y] = pixels + rowBytes * y;
	png_read_image(png, rows.data());
	png_read_end(png, nullptr);
	png_destroy_read_struct(&png, &info, nullptr);
	fclose(file);
	size_t size = rowBytes * height;
	benchmark::DoNotOptimize(pixels[size / 2]);
	free(pixels);
	return size;
}

size_t
decode_ours(const char* path)
{
	std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmapFile(path));
	if (bitmap == nullptr)
		return 0;
	benchmark::DoNotOptimize(static_cast<uint8*>(bitmap->Bits())[bitmap->BitsLength() / 2]);
	return (size_t)bitmap->BitsLength();
}

void
compare(benchmark::State& state, const std::string& path, size_t (*theirs)(const char*),
    const char* theirName)
{
	if (path.empty()) {
		state.SkipWithError("no test file");
		return;
	}
	// Warm the page cache and both code paths.
	if (decode_ours(path.c_str()) == 0 || theirs(path.c_str()) == 0) {
		state.SkipWithError("the file does not decode");
		return;
	}
	double ours = 0, them = 0;
	for (auto _ : state) {
		auto start = Clock::now();
		decode_ours(path.c_str());
		double elapsed = seconds_since(start);
		// Only our decode counts as the iteration's time; the peer's run below it is summed up
		// separately.
		state.SetIterationTime(elapsed);
		ours += elapsed;
		start = Clock::now();
		theirs(path.c_str());
		them += seconds_since(start);
	}
	state.counters["ours_ms"] = ours * 1000 / state.iterations();
	state.counters[std::string(theirName) + "_ms"] = them * 1000 / state.iterations();
	// The ratio is taken from the totals, not averaged over the iterations. With 0.75 s for ours
	// and 0.60 s for theirs over 15 iterations, the counters read 50 ms, 40 ms and 1.25.
	state.counters["ratio"] = them > 0 ? ours / them : 0;
}

void
BM_DecodeJpeg4000x3000AgainstLibjpeg(benchmark::State& state)
{
	compare(state, jpeg_file(), decode_jpeg_directly, "libjpeg");
}
// UseManualTime is what makes the times given to SetIterationTime count; without it the peer's
// decode would be part of the reported time.
BENCHMARK(BM_DecodeJpeg4000x3000AgainstLibjpeg)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

void
BM_DecodePng2000x1500AgainstLibpng(benchmark::State& state)
{
	compare(state, png_file(), decode_png_directly, "libpng");
}
BENCHMARK(BM_DecodePng2000x1500AgainstLibpng)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// The same photo tagged with EXIF orientation 6 (as phones write them): the cost of the turn.
std::string
turned_jpeg_file()
{
	{
		std::string out = "/tmp/bench-translation-orientation-6.jpg";
		FILE* in = fopen(jpeg_file().c_str(), "rb");
		if (in == nullptr)
			return std::string();
		std::vector<uint8> data;
		uint8 buffer[65536];
		size_t length;
		while ((length = fread(buffer, 1, sizeof(buffer), in)) > 0)
			data.insert(data.end(), buffer, buffer + length);
		fclose(in);
		static const uint8 kApp1[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, '*',
		    0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
		// A JPEG begins with a two-byte start marker, so the segment goes in right behind it,
		// ahead of the rest of the data.
		data.insert(data.begin() + 2, kApp1, kApp1 + sizeof(kApp1));
		FILE* file = fopen(out.c_str(), "wb");
		if (file == nullptr)
			return std::string();
		fwrite(data.data(), 1, data.size(), file);
		fclose(file);
		return out;
	}
}

void
BM_DecodeJpeg4000x3000Orientation6(benchmark::State& state)
{
	std::string path = turned_jpeg_file();
	for (auto _ : state) {
		std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmapFile(path.c_str()));
		// A landscape picture must come out upright: 4000 x 3000 turns into 3000 x 4000. The check
		// shows that the turn really took place, as otherwise a plain decode would be timed.
		if (bitmap == nullptr || bitmap->Bounds().Height() < bitmap->Bounds().Width()) {
			state.SkipWithError("not turned");
			break;
		}
	}
	unlink(path.c_str());
}
BENCHMARK(BM_DecodeJpeg4000x3000Orientation6)->Unit(benchmark::kMillisecond);

// The reduced-scale decode a thumbnail maker would use, for scale.
void
BM_DecodeJpeg4000x3000AtOneEighth(benchmark::State& state)
{
	const std::string& path = jpeg_file();
	for (auto _ : state) {
		std::unique_ptr<BBitmap> bitmap(BPrivate::get_jpeg_bitmap_scaled(path.c_str(), 8));
		benchmark::DoNotOptimize(bitmap.get());
	}
}
BENCHMARK(BM_DecodeJpeg4000x3000AtOneEighth)->Unit(benchmark::kMillisecond);

// 1920 x 1080 pixels: a crop of the corpus photo when there is one, else the made picture.
std::unique_ptr<BBitmap>
encode_source()
{
	std::unique_ptr<BBitmap> photo(BTranslationUtils::GetBitmapFile(jpeg_file().c_str()));
	auto pixels = std::make_unique<BBitmap>(BRect(0, 0, 1919, 1079), B_RGB32);
	// Width and Height of a BRect are one less than the pixel counts, so 1919 and 1079 stand for
	// 1920 x 1080. Anything smaller could not fill the crop.
	if (photo == nullptr || photo->Bounds().Width() < 1919 || photo->Bounds().Height() < 1079)
		return make_picture(1920, 1080);
	pixels->ImportBits(photo.get(), BPoint(0, 0), BPoint(0, 0), 1920, 1080);
	return pixels;
}

bool
write_ppm(const BBitmap& bitmap, const char* path)
{
	FILE* file = fopen(path, "wb");
	if (file == nullptr)
		return false;
	int32 width = bitmap.Bounds().IntegerWidth() + 1, height = bitmap.Bounds().IntegerHeight() + 1;
	fprintf(file, "P6\n%d %d\n255\n", width, height);
	std::vector<uint8> row((size_t)width * 3);
	for (int32 y = 0; y < height; y++) {
		const uint8* in =
		    static_cast<const uint8*>(bitmap.Bits()) + (size_t)y * bitmap.BytesPerRow();
		for (int32 x = 0; x < width; x++) {
			// PPM wants red, green, blue, while the bitmap has blue first, so the outer two
			// channels swap places and the fourth byte is dropped.
			row[x * 3 + 0] = in[x * 4 + 2];
			row[x * 3 + 1] = in[x * 4 + 1];
			row[x * 3 + 2] = in[x * 4 + 0];
		}
		fwrite(row.data(), 1, row.size(), file);
	}
	return fclose(file) == 0;
}

// Returns the seconds from the launch to the exit, which include starting the process and its file
// reading and writing, or -1 if it could not be started or did not exit with 0.
double
run_cjpeg(const char* in, const char* out)
{
	// The same quality as our encoder (90), libjpeg's defaults otherwise; no shell.
	const char* argv[] = {"cjpeg", "-quality", "90", "-outfile", out, in, nullptr};
	auto start = Clock::now();
	pid_t pid;
	if (posix_spawnp(&pid, "cjpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
		return -1;
	int status;
	waitpid(pid, &status, 0);
	// The exit status only has a meaning after a normal exit, hence the order of the two tests.
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return -1;
	return seconds_since(start);
}

void
BM_EncodeJpeg1920x1080AgainstCjpeg(benchmark::State& state)
{
	std::unique_ptr<BBitmap> pixels = encode_source();
	const char* ppm = "/tmp/bench-translation-1920x1080.ppm";
	const char* theirOut = "/tmp/bench-translation-cjpeg.jpg";
	const char* ourOut = "/tmp/bench-translation-ours.jpg";
	// The first cjpeg run is not timed. It shows that the program is there and works before the
	// loop depends on it.
	if (!write_ppm(*pixels, ppm) || run_cjpeg(ppm, theirOut) < 0) {
		state.SkipWithError("cjpeg did not run");
		return;
	}
	double ours = 0, them = 0;
	off_t ourSize = 0;
	for (auto _ : state) {
		auto start = Clock::now();
		{
			// The stream holds the pixels without owning them: they are detached again.
			BBitmapStream stream(pixels.release());
			BFile file(ourOut, B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
			BTranslatorRoster::Default()->Translate(
			    &stream, nullptr, nullptr, &file, B_JPEG_FORMAT);
			file.GetSize(&ourSize);
			BBitmap* back = nullptr;
			stream.DetachBitmap(&back);
			// The next iteration releases the same bitmap again, so it has to be back in pixels by
			// then.
			pixels.reset(back);
		}
		// The clock is read after the block has ended, so closing our output file is part of our
		// time.
		double elapsed = seconds_since(start);
		state.SetIterationTime(elapsed);
		ours += elapsed;
		them += run_cjpeg(ppm, theirOut);
	}
	struct stat st;
	stat(theirOut, &st);
	state.counters["ours_ms"] = ours * 1000 / state.iterations();
	state.counters["cjpeg_ms"] = them * 1000 / state.iterations();
	state.counters["ratio"] = them > 0 ? ours / them : 0;
	// The two file sizes stand beside the times because a faster encoder may simply be compressing
	// less.
	state.counters["ours_bytes"] = (double)ourSize;
	state.counters["cjpeg_bytes"] = (double)st.st_size;
	unlink(ppm);
	unlink(theirOut);
	unlink(ourOut);
}
BENCHMARK(BM_EncodeJpeg1920x1080AgainstCjpeg)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

BENCHMARK_MAIN();
