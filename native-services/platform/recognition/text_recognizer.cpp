#include "text_recognizer.h"

#include "contrast_plane.h"
#include "engine_pool.h"
#include "page_skew.h"
#include "text_layout.h"
#include "text_lines.h"
#include "work_crew.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>

namespace lv {
namespace {

constexpr const char *models_missing = "Não foi possível carregar os modelos de reconhecimento de texto.";
constexpr const char *recognition_failed = "O reconhecimento de texto falhou.";

// Locale names to the recogniser's model names.
std::string model_names(const std::vector<std::string> &locales) {
    static const std::map<std::string, std::string> models = {
        {"pt-BR", "por"}, {"pt-PT", "por"}, {"en-US", "eng"}, {"en-GB", "eng"}, {"es-ES", "spa"}, {"es-MX", "spa"},
    };
    std::string names;
    for (const std::string &locale : locales) {
        auto found = models.find(locale);
        if (found == models.end()) continue;
        if (!names.empty()) names += '+';
        names += found->second;
    }
    return names.empty() ? "eng" : names;
}

std::unique_ptr<tesseract::TessBaseAPI> start_engine(const std::string &models, bool language_correction) {
    // Loading models touches process-wide tables of the recogniser: start one engine at a time.
    static std::mutex start_mutex;
    static bool first_start = true;
    std::lock_guard<std::mutex> lock(start_mutex);

    std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
    std::vector<std::string> values(2, language_correction ? "1" : "0");
    if (first_start) {
        // The recogniser's diagnostics would otherwise land on the host's standard error.
        names.push_back("debug_file");
        values.push_back("/dev/null");
    }
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(nullptr, models.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        return nullptr;
    first_start = false;
    // Each block the page layout finds is read as one uniform block. The recogniser's own page
    // analysis is not used: it splits lines at aligned tab stops, glues the rows of neighbouring
    // columns, and takes letters that line up from row to row for a ruled line and erases them.
    engine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    return engine;
}

using TextEnginePool = EnginePool<tesseract::TessBaseAPI>;

TextEnginePool &pool_for(const std::string &models, bool language_correction) {
    static std::mutex mutex;
    // Never destroyed: a call still running while the process exits must find its pool.
    static auto *pools = new std::map<std::string, std::unique_ptr<TextEnginePool>>();
    const std::string key = models + (language_correction ? "|dict" : "|raw");
    std::lock_guard<std::mutex> lock(mutex);
    auto &pool = (*pools)[key];
    if (!pool) {
        pool = std::make_unique<TextEnginePool>(
            [models, language_correction] { return start_engine(models, language_correction); },
            TextEnginePool::default_max_idle());
    }
    return *pool;
}

std::string trimmed(const char *text) {
    std::string line = text ? text : "";
    const char *space = " \t\r\n\f\v";
    const auto first = line.find_first_not_of(space);
    if (first == std::string::npos) return {};
    const auto last = line.find_last_not_of(space);
    return line.substr(first, last - first + 1);
}

// The recogniser splits its network evaluation over OpenMP threads. Calls arrive on the host's
// worker threads, often several at once, where that splitting costs more than it gains (three
// times slower on a busy two-core machine): each thread that reads slices runs its recognition
// alone, and the page's slices spread over the cores instead (see work_crew.h). The setting
// belongs to the thread that makes it and is given back when its work ends.
class SingleThreadedRecognition {
public:
    SingleThreadedRecognition() : saved_levels_(omp_get_max_active_levels()) { omp_set_max_active_levels(0); }
    ~SingleThreadedRecognition() { omp_set_max_active_levels(saved_levels_); }
    SingleThreadedRecognition(const SingleThreadedRecognition &) = delete;
    SingleThreadedRecognition &operator=(const SingleThreadedRecognition &) = delete;

private:
    int saved_levels_;
};

// Leaves the engine ready for the next call. An engine whose work an exception interrupted is
// not touched again: its lease lets it go.
struct EngineClear {
    tesseract::TessBaseAPI *engine;
    int unwinding_at_start = std::uncaught_exceptions();
    ~EngineClear() {
        if (std::uncaught_exceptions() == unwinding_at_start) engine->Clear();
    }
};

// Background around the text: the recogniser finds no line in glyphs cut tight to the image
// edge. The margin has the page's own background level: a margin of another level would change
// the threshold the recogniser picks for the block.
int block_margin(int glyph_height) { return std::max(24, 2 * glyph_height); }

// Recognises one slice of a block of the 8 bpp plane and appends its words, in the plane's pixel
// coordinates.
bool read_slice_words(tesseract::TessBaseAPI &engine, PIX *plane, l_uint8 background, const TextBlock &block,
                      const TextSlice &slice, int glyph_height, int margin, std::vector<RecognizedWord> &words) {
    PixelBox origin;
    PixPtr image = slice_image(plane, block.box, slice, glyph_height, background, origin);
    if (!image) return false;
    PixPtr padded(pixAddBorder(image.get(), margin, background));
    if (!padded) return false;
    engine.SetImage(padded.get());
    if (engine.Recognize(nullptr) != 0) return false;
    std::unique_ptr<tesseract::ResultIterator> word(engine.GetIterator());
    if (!word) return true;  // nothing recognised
    const int width = static_cast<int>(pixGetWidth(plane));
    const int height = static_cast<int>(pixGetHeight(plane));
    do {
        if (word->Empty(tesseract::RIL_WORD)) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!word->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
        std::unique_ptr<char[]> utf8(word->GetUTF8Text(tesseract::RIL_WORD));
        std::string text = trimmed(utf8.get());
        if (text.empty()) continue;
        const int dx = origin.left - margin, dy = origin.top - margin;
        RecognizedWord recognized;
        recognized.text = std::move(text);
        recognized.confidence = std::clamp(word->Confidence(tesseract::RIL_WORD) / 100.0f, 0.0f, 1.0f);
        recognized.box = PixelBox{std::clamp(left + dx, 0, width), std::clamp(top + dy, 0, height),
                                  std::clamp(right + dx, 0, width), std::clamp(bottom + dy, 0, height)};
        if (recognized.box.width() <= 0 || recognized.box.height() <= 0) continue;
        words.push_back(std::move(recognized));
    } while (word->Next(tesseract::RIL_WORD));
    return true;
}

}  // namespace

bool perform_text_request(PIX *image, const TextRequest &request, std::vector<TextObservation> &observations,
                          PlatformError *error) {
    observations.clear();
    TextEnginePool &pool = pool_for(model_names(request.recognition_languages), request.uses_language_correction);
    // The caller's own engine first: without one there is nothing to do.
    auto caller_engine = pool.acquire();
    if (!caller_engine) return report_failure(error, 0, models_missing);

    // The recogniser reads a grey plane at full contrast, turned level.
    const ContrastPlane contrast = contrast_normalized(image);
    if (!contrast.plane) return report_failure(error, 0, recognition_failed);
    SkewCorrection skew;
    const PixPtr plane = deskewed(contrast.plane.get(), contrast.background, skew);
    if (!plane) return report_failure(error, 0, recognition_failed);

    const TextLayout layout = find_text_layout(plane.get());
    const int margin = block_margin(layout.glyph_height);
    enum class Progress { waiting, read, failed };
    struct Slice {
        const TextBlock *block;
        const TextSlice *slice;
        std::vector<RecognizedWord> words;
        Progress progress = Progress::waiting;
    };
    std::vector<Slice> slices;
    for (const TextBlock &block : layout.blocks)
        for (const TextSlice &slice : block.slices) slices.push_back(Slice{&block, &slice, {}, Progress::waiting});
    auto read = [&](tesseract::TessBaseAPI &engine, Slice &slice) {
        const bool read = read_slice_words(engine, plane.get(), contrast.background, *slice.block, *slice.slice,
                                           layout.glyph_height, margin, slice.words);
        slice.progress = read ? Progress::read : Progress::failed;
        return read;
    };

    // Every slice is read alone, on whichever thread takes it, each thread with an engine of its
    // own: the words of a slice do not depend on the thread or the engine, so the result is the
    // same on one core or many. A helper starts its engine only once it has a slice to read.
    EngineClear clear_caller_engine{caller_engine.get()};
    SingleThreadedRecognition single_threaded;
    const std::thread::id caller = std::this_thread::get_id();
    UnitQueue queue(slices.size());
    run_crew(queue, [&](UnitQueue &units) {
        std::size_t index = 0;
        if (!units.take(index)) return;
        if (std::this_thread::get_id() == caller) {
            do {
                if (!read(*caller_engine.get(), slices[index])) units.stop();
            } while (units.take(index));
            return;
        }
        auto engine = pool.acquire();
        if (!engine) return;  // its slice waits for the caller, below
        EngineClear clear_on_exit{engine.get()};
        SingleThreadedRecognition helper_single_threaded;
        do {
            if (!read(*engine.get(), slices[index])) units.stop();
        } while (units.take(index));
    });
    const auto failed = [](const Slice &slice) { return slice.progress == Progress::failed; };
    if (std::any_of(slices.begin(), slices.end(), failed)) return report_failure(error, 0, recognition_failed);
    for (Slice &slice : slices)
        if (slice.progress == Progress::waiting && !read(*caller_engine.get(), slice))
            return report_failure(error, 0, recognition_failed);

    const long width = pixGetWidth(image);
    const long height = pixGetHeight(image);
    const double minimum_height = static_cast<double>(request.minimum_text_height) * height;
    auto slice = slices.begin();
    for (const TextBlock &block : layout.blocks) {
        std::vector<RecognizedWord> words;
        for (size_t i = 0; i < block.slices.size(); ++i, ++slice)
            std::move(slice->words.begin(), slice->words.end(), std::back_inserter(words));
        for (RecognizedLine &line : build_lines(std::move(words))) {
            if (line.box.height() < minimum_height) continue;
            const PixelBox box = source_box(skew, line.box);
            TextObservation observation;
            observation.top_candidates.push_back({std::move(line.text), line.confidence});
            observation.bounding_box = normalized_from_pixels(box.left, box.top, box.right, box.bottom, width, height);
            observations.push_back(std::move(observation));
        }
    }
    return true;
}

}  // namespace lv
