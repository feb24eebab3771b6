#pragma once

#include <string>

// Reference GIFs shared by the benchmarks: photo-like content (gradients,
// grain, shaded objects in motion), quantised to 256-colour palettes with
// ordered dithering, the way GIFs cut from video look. Generated
// deterministically on first use and cached in a temporary folder, so every
// run and every benchmark measures the same bytes.
namespace zarvel::bench {

struct ReferenceGif {
    std::string path;
    int width = 0;
    int height = 0;
    int frames = 0;
    double delaySeconds = 0; // every frame's delay
    std::string description; // one line for a table
};

// The folder the files are cached in ($TMPDIR/zarvel-bench-gifs/vN). A file
// is made again only when it is missing or the generator's version changes.
std::string referenceGifDir();

// 1920 x 1080, 150 frames at 20 ms, as an optimiser writes a clip: frame 0
// full, every later frame only the rectangle that changed, with its unchanged
// pixels transparent over the previous frame (disposal "none"), one global
// palette.
ReferenceGif photoDelta1080p();

// 640 x 480, 200 full frames at 40 ms under a panning camera, so every pixel
// changes; each frame with its own local palette.
ReferenceGif fullFrames640x480();

// The same kinds of clip quantised with error diffusion (Floyd-Steinberg),
// as many GIF makers do: noise that changes everywhere in every frame, hard
// for LZW. 1920 x 1080, 60 frames at 20 ms, changed rectangles with
// transparency where an index repeats; and 640 x 480, 100 full frames at
// 40 ms under a panning camera. One global palette each.
ReferenceGif noisyDelta1080p();
ReferenceGif noisyFull640x480();

// 1920 x 1080, full frames at 40 ms under a panning camera, one global
// palette: about 34 MB, a large clip whose first frame should not wait for
// the rest of the file.
ReferenceGif fullFrames1080p();

// 480 x 270, 100 full frames at 20 ms, one global palette: the small clip
// opened many times at once.
ReferenceGif small480x270();

// The same clip at 40 ms (25 fps): the everyday reaction GIF kept open by
// the dozen.
ReferenceGif small480x270At25fps();

// The same scene at 25 fps as an optimiser writes it (changed rectangles,
// transparent where unchanged), as most reaction GIFs are.
ReferenceGif photoDelta480x270At25fps();

// 4096 x 4096, 50 frames at 40 ms (25 fps), changed rectangles with
// transparency: a canvas far larger than a screen.
ReferenceGif photoDelta4096();

} // namespace zarvel::bench
