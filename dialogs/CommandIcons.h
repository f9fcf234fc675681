// The command icons, drawn in code on a 96 x 96 canvas and reduced by 4 x 4 supersampling.
#pragma once

#include <QImage>

// Number of icon kinds (0 .. CommandIconCount - 1).
inline constexpr int CommandIconCount = 23;

// Replaces `bitmap` with icon `kind` as a `size` x `size` RGBA image (straight alpha). A kind
// outside 0..22 gives a fully transparent image.
void PaintCommandIcon(QImage& bitmap, int kind, int size);

// The 96 x 96 work canvas of icon `kind` against the key colour #FF00FF, before the reduction.
QImage DrawCommandIconCanvas(int kind);

// Reduces a 96 x 96 work canvas to `size` x `size`: 16 nearest samples per pixel, key colour
// as transparent, colour averaged over the covered samples, alpha from their count.
QImage ReduceCommandIcon(const QImage& canvas, int size);
