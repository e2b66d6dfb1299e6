// Keeps the library non-empty until its first class lands.
namespace { [[maybe_unused]] int app_frame_placeholder; }
