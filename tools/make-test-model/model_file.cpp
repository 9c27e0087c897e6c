/*
 * Writes a model_file in the engine's ggml layout: a magic number, the eleven hyperparameters, the
 * mel filter dimensions and values, length-prefixed vocabulary entries, then one record per
 * tensor. A small writer wraps the FILE and latches the first short write, so success is checked
 * once at the end rather than after every field. All integers and floats go out in host byte
 * order.
 */
#include "model_file.h"

#include "ggml.h"
#include "handle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t k_magic = 0x67676d6c;  // "ggml"

class writer {
public:
    explicit writer(FILE *f) : f_(f) {}
    void bytes(const void *data, size_t n) {
        // Once ok_ is false, every later write is skipped, so a failed field cannot be followed by
        // misaligned data. Zero-length writes never touch the file.
        if (ok_ && n > 0 && fwrite(data, 1, n, f_) != n) ok_ = false;
    }
    void i32(int32_t v) { bytes(&v, sizeof v); }
    void u32(uint32_t v) { bytes(&v, sizeof v); }
    bool ok() const { return ok_; }

private:
    FILE *f_;
    bool ok_ = true;
};

// Record layout: dimension count, name length, type, each extent in ne order, the name bytes with
// no terminator, then the data. f16 tensors are converted in one call into a temporary half buffer
// of the same element count.
void write_tensor(writer &out, const model_tensor &t) {
    out.i32(int32_t(t.ne.size()));
    out.i32(int32_t(t.name.size()));
    out.i32(int32_t(t.type));
    for (int32_t n : t.ne) out.i32(n);
    out.bytes(t.name.data(), t.name.size());
    if (t.type == tensor_type::f32) {
        out.bytes(t.values.data(), t.values.size() * sizeof(float));
    } else {
        std::vector<ggml_fp16_t> half(t.values.size());
        ggml_fp32_to_fp16_row(t.values.data(), half.data(), int64_t(t.values.size()));
        out.bytes(half.data(), half.size() * sizeof(ggml_fp16_t));
    }
}

}  // namespace

bool write_model_file(const model_file &model, const std::string &path, std::string &error) {
    // The handle closes the file with fclose on each early return. The success path releases it
    // and closes it explicitly so that a close error can still be reported.
    lv::Handle<FILE, fclose> f(fopen(path.c_str(), "wb"));
    if (!f) {
        error = "cannot create '" + path + "': " + strerror(errno);
        return false;
    }
    writer out(f.get());
    out.u32(k_magic);
    const auto &h = model.hparams;
    for (int32_t v : {h.n_vocab, h.n_audio_ctx, h.n_audio_state, h.n_audio_head, h.n_audio_layer, h.n_text_ctx,
                      h.n_text_state, h.n_text_head, h.n_text_layer, h.n_mels, h.ftype}) {
        out.i32(v);
    }
    out.i32(model.n_mel_filters);
    out.i32(model.n_fft_bins);
    out.bytes(model.mel_filters.data(), model.mel_filters.size() * sizeof(float));
    out.i32(int32_t(model.vocab.size()));
    for (const auto &entry : model.vocab) {
        out.u32(uint32_t(entry.size()));
        out.bytes(entry.data(), entry.size());
    }
    for (const auto &t : model.tensors) write_tensor(out, t);

    // fflush pushes buffered bytes out, so a failing disk shows up here rather than only at close.
    if (!out.ok() || fflush(f.get()) != 0) {
        error = "cannot write '" + path + "': " + strerror(errno);
        return false;
    }
    // The file is released first so the handle does not close it a second time.
    if (fclose(f.release()) != 0) {
        error = "cannot write '" + path + "': " + strerror(errno);
        return false;
    }
    return true;
}
