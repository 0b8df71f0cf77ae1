/*
 * Decodes JPEG bytes into a TPictureBitmap through libjpeg and encodes bitmaps back, carrying
 * colour space, progressive mode, density and COM and APPn segments from one to the other in
 * TJpegProperties. Every libjpeg call runs inside ReadHeader, ReadRows or WriteJpeg, each of which
 * arms the jump buffer in TJpegError; the hooks longjmp back there, the function returns false,
 * and its caller throws EPictureError with the saved message. Decoding runs header, size check,
 * scan count, properties and EXIF orientation, rows into a sink, then turning and fitting.
 * Encoding checks the bitmap and segments before WriteJpeg fills TEncodeJob's buffer.
 */
#include "JpegCodec.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "PictureDecode.h"
#include "Resample.h"

namespace qv {

namespace {

// libjpeg reports errors through error_exit, which must not return; it jumps
// back to the setjmp of the one function that called into libjpeg.  Those
// functions hold no C++ objects of their own, so the jump skips no destructor.
struct TJpegError {
  // Must stay the first member: the hooks below cast the jpeg_error_mgr pointer that libjpeg hands
  // them back to the whole TJpegError.
  jpeg_error_mgr Pub;
  // Armed afresh by setjmp at the top of ReadHeader, ReadRows and WriteJpeg, so a jump lands in
  // whichever of them is running.
  std::jmp_buf Jump;
  // Holds libjpeg's formatted message or the scan-limit text from SayTooManyScans; Fail and
  // EncodeJpeg put it into the thrown error.
  char Message[JMSG_LENGTH_MAX];
  // Set when the input ends early, so Fail reports truncation instead of libjpeg's wording.
  bool Truncated;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, err->Message);
  // JERR_INPUT_EOF is libjpeg's error for data that runs out; it is recorded before the jump so
  // Fail can tell it apart.
  if (info->err->msg_code == JERR_INPUT_EOF) err->Truncated = true;
  std::longjmp(err->Jump, 1);
}

// Warnings that leave pixels unread or wrong end the decode too.
void EmitMessage(j_common_ptr info, int level) {
  // Only level -1, libjpeg's corrupt-data warnings, goes on; levels 0 and up are advisory and
  // trace messages and are dropped without being formatted.
  if (level >= 0) return;
  auto* err = reinterpret_cast<TJpegError*>(info->err);
  switch (info->err->msg_code) {
    // These four are let through and the decode goes on; every other warning reaches ErrorExit
    // below.
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
      return;
    case JWRN_JPEG_EOF:  // even when only the end marker is missing
      err->Truncated = true;
      break;
    default:
      break;
  }
  // The warning's text is formatted and the jump taken exactly as for an error.
  ErrorExit(info);
}

void InitError(TJpegError& err) {
  // jpeg_std_error installs libjpeg's standard handlers, whose error_exit ends the process; the
  // two hooks then take their place.
  jpeg_std_error(&err.Pub);
  err.Pub.error_exit = ErrorExit;
  err.Pub.emit_message = EmitMessage;
  err.Message[0] = 0;
  err.Truncated = false;
}

// The colour spaces read and kept, libjpeg's and ours.
constexpr std::pair<J_COLOR_SPACE, TJpegColorSpace> ColorSpaces[] = {
    {JCS_GRAYSCALE, TJpegColorSpace::Grey},
    {JCS_RGB, TJpegColorSpace::RGB},
    {JCS_YCbCr, TJpegColorSpace::YCbCr},
    {JCS_CMYK, TJpegColorSpace::CMYK},
    {JCS_YCCK, TJpegColorSpace::YCCK}};

// The scans of a file, counted up to one past the limit from its markers
// (entropy-coded data holds none: an 0xFF there is followed by 0 or a restart
// marker), so that a file of too many is refused before any is decoded.
int CountScans(std::span<const uint8_t> d) {
  int scans = 0;
  size_t at = 2;
  // Counting stops once scans passes MaxJpegScans, so a result of MaxJpegScans + 1 already means
  // refusal and the rest of a long file is not walked; 4 bytes of room are needed to read a marker
  // and its length.
  while (at + 4 <= d.size() && scans <= MaxJpegScans) {
    if (d[at] != 0xFF) {
      // Straight to the next 0xFF: this pass runs over every picture decoded.
      const void* next = std::memchr(d.data() + at, 0xFF, d.size() - at);
      if (next == nullptr) break;
      at = static_cast<size_t>(static_cast<const uint8_t*>(next) - d.data());
      continue;
    }
    const uint8_t marker = d[at + 1];
    // A stuffed 0xFF00, a fill 0xFF or a restart marker RST0 to RST7 has no length: stepping one
    // byte lands either on the next 0xFF or on a byte that the memchr branch skips past.
    if (marker == 0 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) {
      ++at;
    } else if (marker == 0xD9) {
      // EOI ends the count; bytes after it are not looked at.
      break;
    } else {
      if (marker == 0xDA) ++scans;
      // The length counts its own two bytes but not the marker's, so FF E0 00 10 moves at on by
      // 18; for SOS only the scan header is skipped, and its entropy data is crossed by the memchr
      // branch.
      at += 2 + (size_t{d[at + 2]} << 8 | d[at + 3]);
    }
  }
  // A file cut short is counted as far as it goes; truncation itself is left to libjpeg to report.
  return scans;
}

void SayTooManyScans(TJpegError& err) {
  // Written into the same buffer libjpeg formats into, so Fail reports it as "cannot be read: more
  // than N scans." with MaxJpegScans as N.
  std::snprintf(err.Message, JMSG_LENGTH_MAX, "more than %d scans", MaxJpegScans);
}

// What the count above may miss, libjpeg's own count catches as it reads.
void Progress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  // input_scan_number counts the scans libjpeg has begun to read; is_decompressor guards the cast
  // above.
  if (d->is_decompressor && d->input_scan_number > MaxJpegScans) {
    SayTooManyScans(*reinterpret_cast<TJpegError*>(info->err));
    // Lands at the setjmp armed in ReadHeader or ReadRows, whichever called into libjpeg.
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1);
  }
}

// Owns one decompressor with its error and progress hooks; the destructor frees libjpeg's memory
// after success, failure or a longjmp out of a libjpeg call.
struct TDecodeJob {
  jpeg_decompress_struct Info;
  TJpegError Error;
  jpeg_progress_mgr ProgressMgr;
  TDecodeJob() {
    InitError(Error);
    // Info.err must be set before jpeg_create_decompress, which reports its own errors through it.
    Info.err = &Error.Pub;
    jpeg_create_decompress(&Info);
    // Installed after jpeg_create_decompress, which clears the struct apart from err.
    ProgressMgr.progress_monitor = Progress;
    Info.progress = &ProgressMgr;
  }
  ~TDecodeJob() { jpeg_destroy_decompress(&Info); }
  // A copy would leave Info.err and Info.progress pointing into the original.
  TDecodeJob(const TDecodeJob&) = delete;
  TDecodeJob& operator=(const TDecodeJob&) = delete;

  [[noreturn]] void Fail() const {
    // Truncation takes precedence over the saved message.
    if (Error.Truncated) throw EPictureError("The JPEG picture is truncated.");
    throw EPictureError(std::string("The JPEG picture cannot be read: ") + Error.Message + ".");
  }
};

bool ReadHeader(TDecodeJob& job, const uint8_t* data, size_t size) {
  // setjmp returns nonzero only when a hook jumps back here; DecodeJpeg then calls Fail.
  if (setjmp(job.Error.Jump)) return false;
  // libjpeg reads straight from the caller's bytes, so they must outlive every later call on job,
  // as DecodeJpeg's span does.
  jpeg_mem_src(&job.Info, data, static_cast<unsigned long>(size));
  // A limit of 0xFFFF keeps each COM and APPn segment whole in info.marker_list for
  // ReadProperties.
  jpeg_save_markers(&job.Info, JPEG_COM, 0xFFFF);
  for (int n = 0; n < 16; ++n) {
    // APP14, the Adobe segment, is left to libjpeg's own parsing; WriteJpeg writes a new one where
    // the colour space needs it.
    if (n != 14) jpeg_save_markers(&job.Info, JPEG_APP0 + n, 0xFFFF);
  }
  // TRUE makes a stream with tables but no image an error rather than a silent return.
  jpeg_read_header(&job.Info, TRUE);
  return true;
}

bool ReadRows(TDecodeJob& job, TRowSink& sink) {
  if (setjmp(job.Error.Jump)) return false;
  j_decompress_ptr info = &job.Info;
  jpeg_start_decompress(info);
  const int height = static_cast<int>(info->output_height);
  // Bytes per output row, e.g. 40 RGB pixels give 120.
  const size_t stride = static_cast<size_t>(info->output_width) * info->output_components;
  // At most 64 rows per batch, the size of rows below; a height of 100 with a batch of 64 reads
  // rows 0 to 63, then 64 to 99.
  const int batch = std::min(sink.BatchRows(), 64);
  JSAMPROW rows[64];
  while (static_cast<int>(info->output_scanline) < height) {
    const int first = static_cast<int>(info->output_scanline);
    const int count = std::min(batch, height - first);
    // The sink supplies memory for rows first to first + count - 1, stride bytes apart.
    uint8_t* buffer = sink.Rows(first, count);
    for (int i = 0; i < count; ++i) rows[i] = buffer + stride * static_cast<size_t>(i);
    int done = 0;
    // jpeg_read_scanlines may return fewer rows than asked, so it is called again until the batch
    // is full.
    while (done < count)
      done += static_cast<int>(
          jpeg_read_scanlines(info, rows + done, static_cast<JDIMENSION>(count - done)));
    sink.RowsDone(first, count);
  }
  // jpeg_finish_decompress reads on to the end of the stream, so a warning or error raised there
  // still fails the decode after all rows are stored.
  jpeg_finish_decompress(info);
  return true;
}

std::shared_ptr<TJpegProperties> ReadProperties(const jpeg_decompress_struct& info,
                                                int& orientation) {
  auto props = std::make_shared<TJpegProperties>();
  const auto* space = std::find_if(std::begin(ColorSpaces), std::end(ColorSpaces),
                                   [&](const auto& c) { return c.first == info.jpeg_color_space; });
  // Thrown outside any setjmp, so a plain C++ exception is fine here and the job's destructor
  // still runs.
  if (space == std::end(ColorSpaces))
    throw EPictureError("The JPEG picture has a colour space that cannot be read.");
  props->ColorSpace = space->second;
  props->Progressive = info.progressive_mode != 0;
  props->HasDensity = info.saw_JFIF_marker != 0;
  if (props->HasDensity) {
    props->DensityUnit = info.density_unit;
    props->XDensity = info.X_density;
    props->YDensity = info.Y_density;
  }
  // 1, upright, unless the first EXIF segment says otherwise.
  orientation = 1;
  bool exifSeen = false;
  for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
    TJpegSegment segment{static_cast<uint8_t>(m->marker),
                         std::vector<uint8_t>(m->data, m->data + m->data_length)};
    // JFIF APP0 segments are dropped, compared with the literal's NUL; WriteJpeg decides for
    // itself whether to write one, so a kept copy would appear twice or contradict an RGB file.
    if (m->marker == JPEG_APP0 && m->data_length >= 5 && std::memcmp(m->data, "JFIF", 5) == 0)
      continue;
    // Only the first Exif APP1 is read and reset; later ones are kept unchanged. The 6-byte
    // compare includes the literal's NUL, so the prefix checked is "Exif\0\0".
    if (m->marker == JPEG_APP0 + 1 && !exifSeen && m->data_length >= 6 &&
        std::memcmp(m->data, "Exif\0", 6) == 0) {
      exifSeen = true;
      // The pixels are turned during decoding, so the kept copy is set to orientation 1 and a
      // re-encoded file is not turned a second time.
      orientation = ExifOrientation(segment.Data, true);
    }
    props->Segments.push_back(std::move(segment));
  }
  return props;
}

}  // namespace

int ExifOrientation(std::vector<uint8_t>& app1, bool reset) {
  // EXIF offsets count from the TIFF header that follows the 6-byte prefix.
  constexpr size_t tiff = 6;  // after "Exif\0\0"
  const size_t n = app1.size();
  // 14 bytes cover the prefix and the 8-byte TIFF header: byte order, 42 and the first directory's
  // offset.
  if (n < tiff + 8 || std::memcmp(app1.data(), "Exif\0", 6) != 0) return 1;
  const bool little = app1[tiff] == 'I' && app1[tiff + 1] == 'I';
  if (!little && !(app1[tiff] == 'M' && app1[tiff + 1] == 'M')) return 1;
  auto get16 = [&](size_t at) -> unsigned {
    return little ? app1[at] | app1[at + 1] << 8 : app1[at] << 8 | app1[at + 1];
  };
  // Widened to 64 bits so tiff plus any 32-bit offset cannot wrap before the bounds check.
  auto get32 = [&](size_t at) -> uint64_t {
    return little ? uint64_t{get16(at)} | uint64_t{get16(at + 2)} << 16
                  : uint64_t{get16(at)} << 16 | get16(at + 2);
  };
  // An offset of 8 puts the first directory at byte 14, the layout the tests build.
  const uint64_t ifd = tiff + get32(tiff + 4);
  if (ifd + 2 > n) return 1;
  const unsigned entries = get16(static_cast<size_t>(ifd));
  for (unsigned i = 0; i < entries; ++i) {
    // Each entry is 12 bytes after the 2-byte count: tag, type, count and a 4-byte value field.
    const size_t at = static_cast<size_t>(ifd) + 2 + 12 * size_t{i};
    if (at + 12 > n) return 1;
    if (get16(at) != 0x0112) continue;
    // A tag of the wrong type or count ends the search with 1; later entries are not tried.
    if (get16(at + 2) != 3 || get32(at + 4) != 1) return 1;  // one SHORT
    // A SHORT sits in the first two bytes of the value field, in the file's byte order.
    const unsigned value = get16(at + 8);
    if (value < 1 || value > 8) return 1;
    if (reset) {
      // 1 is stored as bytes 01 00 little-endian or 00 01 big-endian.
      app1[at + 8] = little ? 1 : 0;
      app1[at + 9] = little ? 0 : 1;
    }
    return static_cast<int>(value);
  }
  return 1;
}

TPictureBitmap DecodeJpeg(std::span<const uint8_t> data, const TDecodeOptions& options) {
  if (data.empty()) throw EPictureError("The picture file is empty.");
  TDecodeJob job;
  // Fail throws, so the rest runs only with a parsed header.
  if (!ReadHeader(job, data.data(), data.size())) job.Fail();
  jpeg_decompress_struct& info = job.Info;
  // The size limit is checked from the header alone, before any pixel memory is taken.
  CheckPictureSize(info.image_width, info.image_height, options.MaxPixels);
  // The count runs over the whole file before jpeg_start_decompress, so a file of too many scans
  // costs no coefficient or row memory.
  if (CountScans(data) > MaxJpegScans) {
    SayTooManyScans(job.Error);
    job.Fail();
  }
  int orientation = 1;
  auto props = ReadProperties(info, orientation);
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  // Four-channel files are read out as CMYK, libjpeg turning YCCK into CMYK; grey stays grey and
  // every other space comes out as RGB.
  const bool four = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                         : four                                 ? JCS_CMYK
                                                                : JCS_RGB;
  // Matches out_color_space: 1, 4 or 3 bytes per pixel in the sink.
  const int channels = info.jpeg_color_space == JCS_GRAYSCALE ? 1 : four ? 4 : 3;
  const int width = static_cast<int>(info.image_width);
  const int height = static_cast<int>(info.image_height);
  // A turned picture is fitted after it is turned: the fit goes width first.
  const bool fitWhileReading = orientation == 1;
  // Upright pictures are fitted as rows arrive; turned ones are read whole at full size so the fit
  // can follow the turn.
  auto sink = fitWhileReading
                  ? MakeRowSink(width, height, channels, options.FitWidth, options.FitHeight)
                  : MakeRowSink(width, height, channels);
  if (!ReadRows(job, *sink)) job.Fail();
  TPictureBitmap bitmap = sink->Finish();
  if (!fitWhileReading) {
    bitmap = OrientBitmap(bitmap, orientation);
    // Fitting needs both bounds; with either at zero the turned picture keeps its size.
    if (options.FitWidth > 0 && options.FitHeight > 0)
      bitmap = FitBitmap(bitmap, options.FitWidth, options.FitHeight);
  }
  // The properties ride with the bitmap so EncodeJpeg can keep them.
  bitmap.SetJpeg(std::move(props));
  return bitmap;
}

namespace {

// Owns the compressor and the buffer that libjpeg's memory destination allocates with malloc; the
// destructor frees both whether or not WriteJpeg finished.
struct TEncodeJob {
  jpeg_compress_struct Info;
  TJpegError Error;
  unsigned char* Buffer = nullptr;
  unsigned long Size = 0;
  TEncodeJob() {
    InitError(Error);
    Info.err = &Error.Pub;
    jpeg_create_compress(&Info);
  }
  ~TEncodeJob() {
    jpeg_destroy_compress(&Info);
    std::free(Buffer);
  }
  TEncodeJob(const TEncodeJob&) = delete;
  TEncodeJob& operator=(const TEncodeJob&) = delete;
};

J_COLOR_SPACE LibColorSpace(TJpegColorSpace c) {
  // A reverse lookup in ColorSpaces; WriteJpeg calls it only for a space Converts accepted.
  return std::find_if(std::begin(ColorSpaces), std::end(ColorSpaces),
                      [&](const auto& s) { return s.second == c; })
      ->first;
}

// Whether libjpeg converts a bitmap of these channels to the colour space.
bool Converts(int channels, TJpegColorSpace c) {
  switch (channels) {
    case 1:
      return c == TJpegColorSpace::Grey;
    case 3:
      return c == TJpegColorSpace::RGB || c == TJpegColorSpace::YCbCr || c == TJpegColorSpace::Grey;
    default:
      // Every channel count other than 1 and 3 lands here.
      return c == TJpegColorSpace::CMYK || c == TJpegColorSpace::YCCK;
  }
}

bool WriteJpeg(TEncodeJob& job, const TPictureBitmap& bitmap, const TJpegProperties* props,
               int quality) {
  // A jump back from a hook makes WriteJpeg return false; EncodeJpeg then throws with the saved
  // message.
  if (setjmp(job.Error.Jump)) return false;
  j_compress_ptr info = &job.Info;
  jpeg_mem_dest(info, &job.Buffer, &job.Size);
  info->image_width = static_cast<JDIMENSION>(bitmap.Width());
  info->image_height = static_cast<JDIMENSION>(bitmap.Height());
  info->input_components = bitmap.Channels();
  // in_color_space must be set before jpeg_set_defaults, which picks the file's colour space from
  // it: grey stays grey, CMYK stays CMYK, RGB becomes YCbCr.
  info->in_color_space = bitmap.Channels() == 1   ? JCS_GRAYSCALE
                         : bitmap.Channels() == 4 ? JCS_CMYK
                                                  : JCS_RGB;
  jpeg_set_defaults(info);
  info->dct_method = JDCT_ISLOW;
  // A kept colour space is used only when libjpeg can convert these channels to it; otherwise the
  // defaults stand and progressive mode is dropped as well.
  const bool keep = props != nullptr && Converts(bitmap.Channels(), props->ColorSpace);
  if (keep) jpeg_set_colorspace(info, LibColorSpace(props->ColorSpace));
  // force_baseline TRUE clamps every table entry to 1 to 255, as the tests' Scaled expects.
  jpeg_set_quality(info, quality, TRUE);
  // jpeg_simple_progression reads the colour space and component count, so it must follow
  // jpeg_set_colorspace.
  if (keep && props->Progressive) jpeg_simple_progression(info);
  // jpeg_set_colorspace sets both marker flags itself, so they are overridden afterwards according
  // to jpeg_color_space.
  info->write_JFIF_header = info->jpeg_color_space == JCS_RGB ? FALSE : TRUE;
  info->write_Adobe_marker = info->jpeg_color_space == JCS_RGB ||
                                     info->jpeg_color_space == JCS_CMYK ||
                                     info->jpeg_color_space == JCS_YCCK
                                 ? TRUE
                                 : FALSE;
  const bool density = props != nullptr && props->HasDensity;
  // Without a kept density, unit 1 (dots per inch) and DefaultDensity on both axes.
  info->density_unit = density ? props->DensityUnit : 1;
  info->X_density = density ? props->XDensity : DefaultDensity;
  info->Y_density = density ? props->YDensity : DefaultDensity;
  // The JFIF and Adobe segments are written here, so the kept segments written next follow them.
  jpeg_start_compress(info, TRUE);
  if (props != nullptr) {
    // jpeg_write_marker is accepted only between jpeg_start_compress and the first
    // jpeg_write_scanlines.
    for (const TJpegSegment& s : props->Segments)
      jpeg_write_marker(info, s.Marker, s.Data.data(), static_cast<unsigned>(s.Data.size()));
  }
  JSAMPROW rows[16];
  while (info->next_scanline < info->image_height) {
    const int first = static_cast<int>(info->next_scanline);
    // 16 rows per call, fewer at the end: a height of 30 goes 16 then 14.
    const int count = std::min(16, bitmap.Height() - first);
    // JSAMPROW is not const; libjpeg only reads the input rows.
    for (int i = 0; i < count; ++i) rows[i] = const_cast<uint8_t*>(bitmap.Row(first + i));
    jpeg_write_scanlines(info, rows, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_compress(info);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const TPictureBitmap& bitmap, int quality) {
  if (bitmap.IsEmpty()) throw EPictureError("An empty picture cannot be written.");
  if (bitmap.Width() > JPEG_MAX_DIMENSION || bitmap.Height() > JPEG_MAX_DIMENSION)
    throw EPictureError("The picture is too large for a JPEG file.");
  if (quality < 1 || quality > 100) throw EPictureError("JPEG quality runs from 1 to 100.");
  const TJpegProperties* props = bitmap.Jpeg().get();
  if (props != nullptr) {
    for (const TJpegSegment& s : props->Segments) {
      // 65533 is the largest payload a segment's 16-bit length can hold besides its own two bytes;
      // only COM and APP0 to APP15 are allowed, and both are checked before libjpeg starts so the
      // error names the cause.
      if (s.Data.size() > 65533 ||
          !(s.Marker == JPEG_COM || (s.Marker >= JPEG_APP0 && s.Marker <= JPEG_APP0 + 15)))
        throw EPictureError("A kept JPEG segment cannot be written.");
    }
  }
  TEncodeJob job;
  if (!WriteJpeg(job, bitmap, props, quality))
    throw EPictureError(std::string("The JPEG picture cannot be written: ") + job.Error.Message +
                        ".");
  // Copied out before the job's destructor frees Buffer.
  return std::vector<uint8_t>(job.Buffer, job.Buffer + job.Size);
}

}  // namespace qv
