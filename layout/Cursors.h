// The split cursors shared by the split panes and the column header (platform cursor data).
#pragma once

extern const unsigned char K_VERTICAL_SPLIT_CURSOR[68];
extern const unsigned char K_HORIZONTAL_SPLIT_CURSOR[68];
