#pragma once
#include <QRect>
#include <cmath>

// The window is laid out in twips; at 96 dots per inch 15 twips make one pixel. Qt's own
// high-DPI scaling enlarges these logical pixels on denser screens.
constexpr int kTwipsPerPixel = 15;

inline int TwipsToPixels(int twips)
{
    return int(std::lround(double(twips) / kTwipsPerPixel));
}

inline QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}
