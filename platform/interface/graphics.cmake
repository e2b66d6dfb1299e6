# Interface kit, drawing side: geometry, colour, bitmaps, the rasteriser, fonts.
target_sources(kits PRIVATE
	interface/Geometry.cpp
)
