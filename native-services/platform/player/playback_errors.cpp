/*
 * Maps a GStreamer GError to the sentence shown for a failed item, by a linear scan of a table
 * keyed by error domain and code. The domain is stored as its quark function and called at each
 * lookup, because a GQuark is assigned at run time and cannot sit in a constexpr table. Several
 * codes share one sentence through the kDamaged, kNoDecoder and kUnreadable constants.
 */
#include "playback_errors.h"

#include <gst/gst.h>

namespace lv::player {
namespace {

struct Description {
    GQuark (*domain)();
    int code;
    const char *sentence;
};

constexpr const char *kDamaged = "O arquivo está danificado ou incompleto e não pode ser reproduzido.";
constexpr const char *kNoDecoder = "Este formato de áudio ou vídeo não é suportado.";
constexpr const char *kUnreadable = "Não foi possível ler o arquivo.";

// Codes not listed here get kUnplayable.
constexpr Description kDescriptions[] = {
    {gst_resource_error_quark, GST_RESOURCE_ERROR_NOT_FOUND, "O arquivo não foi encontrado."},
    {gst_resource_error_quark, GST_RESOURCE_ERROR_OPEN_READ, kUnreadable},
    {gst_resource_error_quark, GST_RESOURCE_ERROR_OPEN_READ_WRITE, kUnreadable},
    {gst_resource_error_quark, GST_RESOURCE_ERROR_READ, kUnreadable},
    {gst_resource_error_quark, GST_RESOURCE_ERROR_SEEK, kUnreadable},
    {gst_resource_error_quark, GST_RESOURCE_ERROR_NOT_AUTHORIZED, "Você não tem permissão para abrir o arquivo."},
    {gst_resource_error_quark, GST_RESOURCE_ERROR_BUSY, "O dispositivo de áudio ou vídeo está ocupado."},
    {gst_resource_error_quark, GST_RESOURCE_ERROR_OPEN_WRITE,
     "Não foi possível abrir o dispositivo de áudio ou vídeo."},
    {gst_resource_error_quark, GST_RESOURCE_ERROR_NO_SPACE_LEFT, "Não há espaço suficiente."},
    {gst_stream_error_quark, GST_STREAM_ERROR_TYPE_NOT_FOUND, "O arquivo não está em um formato de mídia reconhecido."},
    {gst_stream_error_quark, GST_STREAM_ERROR_WRONG_TYPE, "O arquivo não está em um formato de mídia reconhecido."},
    {gst_stream_error_quark, GST_STREAM_ERROR_CODEC_NOT_FOUND, kNoDecoder},
    {gst_stream_error_quark, GST_STREAM_ERROR_NOT_IMPLEMENTED, kNoDecoder},
    {gst_stream_error_quark, GST_STREAM_ERROR_FORMAT, kNoDecoder},
    {gst_stream_error_quark, GST_STREAM_ERROR_DECODE, kDamaged},
    {gst_stream_error_quark, GST_STREAM_ERROR_DEMUX, kDamaged},
    {gst_stream_error_quark, GST_STREAM_ERROR_DECRYPT, "O arquivo está protegido e não pode ser reproduzido."},
    {gst_stream_error_quark, GST_STREAM_ERROR_DECRYPT_NOKEY, "O arquivo está protegido e não pode ser reproduzido."},
    {gst_core_error_quark, GST_CORE_ERROR_MISSING_PLUGIN, kNoDecoder},
};

}  // namespace

const char *describe_playback_error(const GError *error) {
    // A null error gets the generic sentence without being read.
    if (!error) return kUnplayable;
    for (const Description &description : kDescriptions)
        if (error->domain == description.domain() && error->code == description.code) return description.sentence;
    // Any unlisted pair, such as a core error other than a missing plugin, falls through to the
    // generic sentence.
    return kUnplayable;
}

}  // namespace lv::player
