// The default fonts and glyph rendering follow the user's fontconfig set-up and the desktop's
// Xft resources; each case runs in a fresh process (fontconfig reads its set-up once).
#include <interface/Font.h>
#include <interface/font/FontEngine.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/TestHome.h"

using namespace BPrivate;

namespace {

// Asks the fc-match tool what fontconfig picks for a pattern and returns it as "family|style", the
// form family_and_style() gives. If the command cannot be started the result is empty, which then
// shows up as a mismatch.
std::string
fc_match(const std::string& config, const char* pattern)
{
	// The variable is set for this one command only. The single quotes keep the shell away from
	// the pattern's backslash and the format's bar, so neither argument may contain a single
	// quote.
	std::string command = "FONTCONFIG_FILE='" + config + "' fc-match -f '%{family[0]}|%{style[0]}' '"
		+ pattern + "'";
	std::string out;
	if (FILE* pipe = popen(command.c_str(), "r")) {
		char buffer[512];
		size_t n;
		// Reads to the end of the output before closing the pipe, however many pieces it arrives
		// in.
		while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
			out.append(buffer, n);
		pclose(pipe);
	}
	return out;
}

std::string
family_and_style(const BFont* font)
{
	font_family family;
	font_style style;
	font->GetFamilyAndStyle(&family, &style);
	return std::string(family) + "|" + style;
}

// Collects failures; the child says "fonts ok" and exits 0 when there are none.
struct Checks
{
	std::string failures;
	void Equal(const std::string& what, const std::string& got, const std::string& want)
	{
		if (got != want)
			failures += what + ": got \"" + got + "\", want \"" + want + "\"\n";
	}
	// Writes to stderr because that is the stream EXPECT_EXIT matches its pattern against. All
	// failures are printed together, and the exit code is 1 if there was one.
	[[noreturn]] void Finish()
	{
		fprintf(stderr, "%s", failures.empty() ? "fonts ok\n" : failures.c_str());
		exit(failures.empty() ? 0 : 1);
	}
};

// Sets values that differ from the defaults: a serif face for sans-serif, size 15, no antialiasing
// and full hinting. CACHE is a placeholder that must be replaced before the file is used.
const char* const kUserConfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
	<dir>/usr/share/fonts</dir>
	<cachedir>CACHE</cachedir>
	<alias binding="strong"><family>sans-serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
	<alias binding="strong"><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
	<match target="pattern"><edit name="pixelsize" mode="assign"><double>15</double></edit></match>
	<match target="font"><edit name="antialias" mode="assign"><bool>false</bool></edit></match>
	<match target="font"><edit name="hintstyle" mode="assign"><const>hintfull</const></edit></match>
</fontconfig>
)";

// Runs as the child of an exit test and ends in Finish(), so it never returns. The changed
// environment and the loaded fonts vanish with the process.
void
follow_user_config()
{
	std::string folder = kits_testing::make_temp_dir("fonts");
	std::string config = folder + "/fonts.conf";
	std::string text = kUserConfig;
	// The search is case-sensitive, so it passes over the "cachedir" tag and finds the
	// placeholder. Each run gets a cache of its own in the temporary folder.
	text.replace(text.find("CACHE"), 5, folder + "/cache");
	FILE* file = fopen(config.c_str(), "w");
	fputs(text.c_str(), file);
	fclose(file);
	// Must come before the fonts are loaded, as fontconfig reads its set-up only once per process.
	setenv("FONTCONFIG_FILE", config.c_str(), 1);

	Checks checks;
	load_desktop_fonts();
	// In a fontconfig pattern a plain hyphen starts the point size, so the one in the family name
	// is escaped.
	checks.Equal("plain", family_and_style(be_plain_font), fc_match(config, "sans\\-serif"));
	checks.Equal("bold", family_and_style(be_bold_font), fc_match(config, "sans\\-serif:bold"));
	checks.Equal("fixed", family_and_style(be_fixed_font), fc_match(config, "monospace"));
	// Names the face outright. Comparing with fc-match alone would also pass if both ignored the
	// alias and fell back to the same font.
	checks.Equal("plain family", family_and_style(be_plain_font), "DejaVu Serif|Book");
	checks.Equal("size", std::to_string(be_plain_font->Size()), std::to_string(15.0f));
	checks.Equal("fixed size", std::to_string(be_fixed_font->Size()), std::to_string(15.0f));

	// Rendering: fontconfig's settings, then the Xft resources over them.
	font_rendering r = desktop_font_rendering("", "", "", "");
	checks.Equal("antialias", std::to_string(r.antialias), "0");
	checks.Equal("hinting", std::to_string(r.hinting), std::to_string(kHintFull));
	// The desktop's values win over the file's: antialiasing goes from off to on, and hinting from
	// full to slight.
	r = desktop_font_rendering("true", "", "hintslight", "bgr");
	checks.Equal("Xft.antialias", std::to_string(r.antialias), "1");
	checks.Equal("Xft.hintstyle", std::to_string(r.hinting), std::to_string(kHintSlight));
	checks.Equal("Xft.rgba", std::to_string(r.subpixel), "2");
	// Hinting switched off beats the style named beside it, so the result is none and not slight.
	r = desktop_font_rendering("", "false", "hintslight", "");
	checks.Equal("Xft.hinting", std::to_string(r.hinting), std::to_string(kHintNone));
	checks.Finish();
}

// A set-up that names no size keeps 12; a pinned font keeps the suite's DejaVu faces.
void
keep_defaults(bool pin)
{
	// Writes a set-up that prefers DejaVu Serif but gives no size, so that both the size of 12 and
	// the effect of pinning can be seen.
	std::string folder = kits_testing::make_temp_dir("fonts");
	std::string config = folder + "/fonts.conf";
	FILE* file = fopen(config.c_str(), "w");
	fprintf(file, "<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts</dir>"
				  "<cachedir>%s/cache</cachedir><alias binding=\"strong\"><family>sans-serif"
				  "</family><prefer><family>DejaVu Serif</family></prefer></alias>"
				  "</fontconfig>\n",
		folder.c_str());
	fclose(file);
	setenv("FONTCONFIG_FILE", config.c_str(), 1);
	// Pinning has to come before loading, since it decides which faces are loaded.
	if (pin)
		pin_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
	Checks checks;
	load_desktop_fonts();
	// When pinned, DejaVu Sans must win although the set-up asks for DejaVu Serif; otherwise the
	// choice must match fontconfig's own.
	checks.Equal("plain", family_and_style(be_plain_font),
		pin ? "DejaVu Sans|Book" : fc_match(config, "sans\\-serif"));
	checks.Equal("size", std::to_string(be_plain_font->Size()), std::to_string(12.0f));
	checks.Equal("fixed", family_and_style(be_fixed_font),
		pin ? "DejaVu Sans Mono|Book" : fc_match(config, "monospace"));
	checks.Finish();
}

class DesktopFontsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// In this style the exit test runs the test program anew for its child, so fontconfig
		// starts there without a set-up already read.
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		// The expected faces come from fc-match, so without the tool there is nothing to compare
		// with.
		if (system("command -v fc-match >/dev/null 2>&1") != 0)
			GTEST_SKIP() << "fc-match is not installed";
	}
};

TEST_F(DesktopFontsTest, DefaultFontsFollowTheUsersFontconfig)
{
	EXPECT_EXIT(follow_user_config(), testing::ExitedWithCode(0), "fonts ok");
}

TEST_F(DesktopFontsTest, NoSizeSetKeepsTwelveAndPinnedFontsStay)
{
	// Two exit tests, so that the pinned font of one run cannot reach the other.
	EXPECT_EXIT(keep_defaults(false), testing::ExitedWithCode(0), "fonts ok");
	EXPECT_EXIT(keep_defaults(true), testing::ExitedWithCode(0), "fonts ok");
}

} // namespace
