// Making a thumbnail and both icons from a decoded 4000x3000 picture, beside the decode of that
// picture with libjpeg-turbo in the same run (goal: under 10% of the decode), and reading a
// stored thumbnail back from a file's attributes (goal: under 1 ms). The picture is the first of
// $CORPUS/jpg (CORPUS defaults to /tmp/corpus); without it a generated one stands in.
#include "RatioReporter.h"

#include "thumbnail_lib/Thumbnail.h"

#include <interface/Bitmap.h>
#include <storage/Node.h>

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Times three steps on one picture: decoding the JPEG, building a DThumbnail from the decoded
// pixels, and reading a stored one back from file attributes. picture decodes or generates the
// source once and shares it between the last two, so that cost stays out of their loops. main then
// fetches the times by registered name and sets the building times against the decode.
std::string
corpus_jpeg()
{
	const char* corpus = getenv("CORPUS");
	fs::path folder = std::string(corpus != nullptr && *corpus != '\0' ? corpus : "/tmp/corpus") + "/jpg";
	std::error_code error;
	std::vector<fs::path> files;
	// With the error code, a missing folder gives an empty loop instead of an exception. Directory
	// order is unspecified, so the sort below makes each run pick the same picture.
	for (auto& e : fs::directory_iterator(folder, error))
		files.push_back(e.path());
	std::sort(files.begin(), files.end());
	return files.empty() ? std::string() : files.front().string();
}

// Decodes a JPEG into a B_RGB32 bitmap with libjpeg-turbo; null when it cannot.
std::unique_ptr<BBitmap>
decode(const std::string& path)
{
	FILE* file = fopen(path.c_str(), "rb");
	if (file == nullptr)
		return nullptr;
	jpeg_decompress_struct info;
	jpeg_error_mgr error;
	info.err = jpeg_std_error(&error);
	jpeg_create_decompress(&info);
	jpeg_stdio_src(&info, file);
	jpeg_read_header(&info, TRUE);
	// Blue, green, red, padding is the byte order of B_RGB32, so rows decode straight into the
	// bitmap. It must be set after the header is read, which puts in a default, and before
	// decompression starts.
	info.out_color_space = JCS_EXT_BGRX;
	jpeg_start_decompress(&info);
	// BRect edges are inclusive: 4000 columns run from 0 to 3999.
	auto bitmap = std::make_unique<BBitmap>(
	    BRect(0, 0, info.output_width - 1, info.output_height - 1), B_RGB32);
	while (info.output_scanline < info.output_height) {
		JSAMPROW row = static_cast<uint8*>(bitmap->Bits())
		    + size_t(info.output_scanline) * bitmap->BytesPerRow();
		jpeg_read_scanlines(&info, &row, 1);
	}
	jpeg_finish_decompress(&info);
	jpeg_destroy_decompress(&info);
	fclose(file);
	return bitmap;
}

std::unique_ptr<BBitmap>
generated()
{
	auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, 3999, 2999), B_RGB32);
	auto* bits = static_cast<uint8*>(bitmap->Bits());
	// The product wraps at 32 bits and its top byte is kept, so indexes 0, 1 and 2 give 0, 158 and
	// 60: varied bytes, yet the same on every run.
	for (int32 i = 0; i < bitmap->BitsLength(); i++)
		bits[i] = uint8(i * 2654435761u >> 24);
	return bitmap;
}

const BBitmap*
picture()
{
	// Built on the first call and owned here; callers must not delete the pointer.
	static std::unique_ptr<BBitmap> decoded = [] {
		std::string path = corpus_jpeg();
		auto bitmap = path.empty() ? nullptr : decode(path);
		return bitmap ? std::move(bitmap) : generated();
	}();
	return decoded.get();
}

void
BM_DecodeJpeg(benchmark::State& state)
{
	std::string path = corpus_jpeg();
	if (path.empty()) {
		state.SkipWithError("no corpus JPEG");
		return;
	}
	for (auto _ : state)
		benchmark::DoNotOptimize(decode(path));
}

void
BM_MakeThumbnailAndIcons(benchmark::State& state)
{
	const BBitmap* source = picture();
	bool dither = state.range(0) != 0;
	for (auto _ : state) {
		DThumbnail thumbnail(source, dither);
		benchmark::DoNotOptimize(thumbnail.InitCheck());
	}
}

void
BM_ReadStoredThumbnail(benchmark::State& state)
{
	fs::path file = fs::temp_directory_path() / "bench-thumbnail.jpg";
	// The content does not matter, as only attributes are read back; the temporary stream closes
	// the file before the node opens it.
	std::ofstream(file.string()) << "x";
	BNode node(file.c_str());
	DThumbnail made(picture(), true);
	made.WriteThumbnailAttribute(&node);
	made.WriteResolutionAttributes(&node);
	for (auto _ : state) {
		DThumbnail read;
		benchmark::DoNotOptimize(read.ReadFromAttributes(&node));
	}
	fs::remove(file);
}

BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MakeThumbnailAndIcons)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStoredThumbnail)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	std::string path = corpus_jpeg();
	printf("bench_thumbnails: picture %s\n", path.empty() ? "(generated 4000x3000)" : path.c_str());
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	double decodeTime = reporter.Time("BM_DecodeJpeg/real_time");
	double dithered = reporter.Time("BM_MakeThumbnailAndIcons/1/real_time");
	double plain = reporter.Time("BM_MakeThumbnailAndIcons/0/real_time");
	double read = reporter.Time("BM_ReadStoredThumbnail/real_time");
	if (decodeTime > 0 && dithered > 0)
		printf("thumbnail and icons (dithered) / decode: %.3f (goal: under 0.10)\n", dithered / decodeTime);
	if (decodeTime > 0 && plain > 0)
		printf("thumbnail and icons (32-bit) / decode: %.3f (goal: under 0.10)\n", plain / decodeTime);
	// This benchmark reports in microseconds, so 250 becomes 0.250 ms; the ratios above need no
	// conversion because both sides are in milliseconds.
	if (read > 0)
		printf("reading a stored thumbnail: %.3f ms (goal: under 1)\n", read / 1000);
	benchmark::Shutdown();
	return 0;
}
