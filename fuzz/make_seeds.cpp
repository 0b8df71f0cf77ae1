// Writes the seed corpora of the fuzz targets: small, valid inputs of every
// kind they read, for the fuzzer to mutate.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "collection/PictureClip.h"
#include "collection/XmlStore.h"
#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPictures.h"

namespace fs = std::filesystem;

namespace {

// Stores text as a file of the container, compressed at level, with no compression by default.
void Put(qv::TSingleFileSystem& sfs, const std::string& name, const std::string& text,
         qv::TSFSCompressionLevel level = qv::sfsNone) {
  qv::TSFSFileStream s(&sfs, name, qv::fmCreate, "", "", "", level);
  s.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

// A file of one reader whose root holds `levels` elements nested one in the other.
std::string Nested(char reader, const std::string& root, int levels) {
  // The reader's selector byte comes first, as the XML target expects; e.g. Nested(2, "ThemeList",
  // 2) gives the byte 2 then <ThemeList><a><a></a></a></ThemeList>.
  std::string s(1, reader);
  s += "<" + root + ">";
  for (int i = 0; i < levels; ++i) s += "<a>";
  for (int i = 0; i < levels; ++i) s += "</a>";
  return s + "</" + root + ">";
}

// Repeats a 43-byte gallery line and cuts the result to size, e.g. Text(300) takes seven copies,
// 301 bytes, and drops the last byte.
std::string Text(size_t size) {
  std::string s;
  while (s.size() < size) s += "<Gallery ID = \"1\" Title = \"New gallery\"/>\r\n";
  s.resize(size);
  return s;
}

void Save(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Small pictures of every family the decoders read.
void PictureSeeds(const fs::path& corpus, int argc, char** argv) {
  // The application lives for this function only, while Qt's image writers are used.
  QCoreApplication app(argc, argv);
  namespace tp = qv::testpictures;
  const fs::path jpeg = corpus / "jpeg";
  const fs::path qt = corpus / "qtpicture";
  const fs::path pcx = corpus / "pcx";
  const fs::path fax = corpus / "rawfax";
  // One folder per picture target: JPEG, Qt readers, PCX and raw fax.
  for (const auto& dir : {jpeg, qt, pcx, fax}) fs::create_directories(dir);

  // A 24 by 16 photo-like picture is the base of most seeds below.
  const qv::TPictureBitmap rgb = tp::PhotoLike(24, 16);
  Save(jpeg / "baseline.jpg", qv::EncodeJpeg(rgb, 70));
  struct TKind {
    const char* Name;
    qv::TJpegColorSpace Space;
    int Channels;
    bool Progressive;
  };
  // Four colour spaces, grey and YCCK written progressively, so each decoding path has a seed.
  for (const TKind& k : {TKind{"grey-progressive", qv::TJpegColorSpace::Grey, 1, true},
                         TKind{"rgb", qv::TJpegColorSpace::RGB, 3, false},
                         TKind{"cmyk-exif", qv::TJpegColorSpace::CMYK, 4, false},
                         TKind{"ycck-progressive", qv::TJpegColorSpace::YCCK, 4, true}}) {
    // The channel count follows the colour space: one for grey, three for RGB, four for CMYK and
    // YCCK.
    qv::TPictureBitmap b = tp::PhotoLike(80, 70, k.Channels);
    auto props = std::make_shared<qv::TJpegProperties>();
    props->ColorSpace = k.Space;
    props->Progressive = k.Progressive;
    // Two kept segments are attached so that the encoder writes them and the decoder has segments
    // to keep.
    props->Segments = {{0xFE, {'c', 'o', 'm'}},
                       {0xE1, {'E',  'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                               0x12, 1,   3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0}}};
    b.SetJpeg(props);
    Save(jpeg / (std::string(k.Name) + ".jpg"), qv::EncodeJpeg(b, 50));
  }

  const QImage image = qv::ToQImage(rgb);
  // Prefixes the Qt target's selector byte: 0 PNG, 1 GIF, 2 BMP, 3 ICO, 4 CUR, 5 TIFF, the order
  // of that target's format table.
  auto withFormat = [](char format, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), static_cast<uint8_t>(format));
    return bytes;
  };
  Save(qt / "png", withFormat(0, tp::QtWrite(image.convertToFormat(QImage::Format_ARGB32), "png")));
  Save(qt / "gif", withFormat(1, tp::Gif(8, 4, std::vector<uint8_t>{0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2,
                                                                    3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2,
                                                                    1, 0, 0, 1, 2, 3, 3, 2, 1, 0},
                                         true)));
  Save(qt / "bmp", withFormat(2, tp::QtWrite(image, "bmp")));
  Save(qt / "bmp-rle8", withFormat(2, tp::BmpRle8(rgb)));
  Save(qt / "ico", withFormat(3, tp::QtWrite(image, "ico")));
  Save(qt / "tiff", withFormat(5, tp::QtWrite(image, "tiff")));
  qv::TPictureBitmap page(1728, 6, 3);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x + 40 <= 1728; x += 100) std::fill_n(page.Row(y) + 3 * x, 3 * 40, 0);
  // The same page as a group 4 fax TIFF for the Qt target.
  Save(qt / "tiff-g4", withFormat(5, tp::FaxTiff(page, COMPRESSION_CCITTFAX4)));
  // Crafted files that once made a reader allocate or work far past the
  // limits: a GIF's logical screen, icons' embedded images, a long side, and
  // a progressive JPEG at and past the scan limit.
  Save(qt / "gif-huge-screen", withFormat(1, tp::GifScreen(13824, 11008, 256, 11008)));
  // Three icon images, 16, 48 and 32 wide; the 48 one is stored as PNG and the others as DIB.
  std::vector<tp::TIconEntry> sizes;
  for (const int side : {16, 48, 32}) {
    const QImage icon = image.scaled(side, side).convertToFormat(QImage::Format_ARGB32);
    sizes.push_back({side == 48 ? tp::QtWrite(icon, "png") : tp::IconDib(icon),
                     static_cast<uint8_t>(side), static_cast<uint8_t>(side)});
  }
  Save(qt / "ico-sizes", withFormat(3, tp::Icon(sizes)));
  // The 16-pixel image followed by an entry whose PNG header claims 12000 by 12000.
  Save(qt / "ico-huge-png", withFormat(3, tp::Icon({sizes[0], {tp::PngHeader(12000, 12000)}})));
  // A cursor file, selector 4, holding only a DIB header of 12000 by 12000.
  Save(qt / "cur-huge-dib", withFormat(4, tp::Icon({{tp::DibHeader(12000, 12000)}}, true)));
  Save(qt / "tiff-wide", withFormat(5, tp::FlatTiff(20'000'000, 1, 128)));
  // One progressive JPEG exactly at the scan limit and one a scan past it.
  Save(jpeg / "scans-at-limit.jpg", tp::ProgressiveJpeg(rgb, qv::MaxJpegScans));
  Save(jpeg / "scans-past-limit.jpg", tp::ProgressiveJpeg(rgb, qv::MaxJpegScans + 1));
  // The same page as group 3 fax data, for the raw fax corpus.
  Save(fax / "g3.fax", tp::FaxTiff(page, COMPRESSION_CCITTFAX3, true));
  Save(pcx / "rgb.pcx", tp::Pcx(rgb, 8, 3));
  Save(pcx / "grey.pcx", tp::Pcx(rgb, 8, 1));
  Save(pcx / "mono.pcx", tp::Pcx(rgb, 1, 1));

  // A picture copied to the clipboard with its texts.
  const fs::path clip = corpus / "clip";
  fs::create_directories(clip);
  qv::TPictureDetails details;
  // Texts with a multi-byte UTF-8 character and a CR LF line break, so the clip carries both
  // through its text fields.
  details.SetTitle(QString::fromUtf8("Caf\xC3\xA9"));
  details.SetComment(QStringLiteral("Line\r\nline"));
  details.ID = "3";
  qv::TPictureDetailsClip picture;
  picture.SetDetails(details);
  picture.SetBitmap(image);
  // Serialised by the same writer whose reader the clip target fuzzes.
  const QByteArray bytes = qv::WritePictureClip(picture);
  Save(clip / "picture", std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

int main(int argc, char** argv) {
  // The only argument is the folder that receives every corpus.
  if (argc != 2) {
    std::cerr << "usage: make_seeds CORPUS_FOLDER\n";
    return 1;
  }
  const fs::path containers = fs::path(argv[1]) / "container";
  const fs::path blocks = fs::path(argv[1]) / "blockfile";
  const fs::path xml = fs::path(argv[1]) / "xml";
  const fs::path rtf = fs::path(argv[1]) / "rtf";
  // Creates the four non-picture corpus folders; PictureSeeds makes the rest.
  for (const auto& dir : {containers, blocks, xml, rtf}) fs::create_directories(dir);
  // One file per reader; the first byte chooses the reader.
  const char* const xmlSeeds[] = {
      "<?xml version = \"1.0\"?>\r\n\r\n<Settings LastCollectionPath = \"/home/a.qvc\" "
      "ShowHints = \"y\"/>",
      "<?xml version = \"1.0\"?>\r\n\r\n<Connection>\r\n   <Host>ftp.example.org</Host>\r\n"
      "   <Port>21</Port>\r\n</Connection>",
      "<?xml version = \"1.0\"?>\r\n\r\n<ThemeList>\r\n   <Theme ID = \"13\" Name = "
      "\"Sky &amp; sea\" BgColor = \"clWhite\" BgDirection = \"101\"/>\r\n</ThemeList>",
      "<?xml version = \"1.0\"?>\r\n\r\n<Settings LastGalleryID = \"1\" LastThemeID = \"13\" "
      "LastThumbID = \"1\" LastScrollPos = \"0\">\r\n   <Title>Collection title</Title>\r\n"
      "</Settings>",
      "<?xml version = \"1.0\"?>\r\n\r\n<GalleryList LastGalleryID = \"1\" NewGalleryID = \"2\">"
      "\r\n   <Gallery ID = \"1\" Title = \"New gallery\" Removed = \"n\"/>\r\n</GalleryList>",
      "<?xml version = \"1.0\"?>\r\n\r\n<Gallery>\r\n   <Picture Loaded = \"y\" RotateDegree = "
      "\"90\">\r\n      <Title>&#x1F600; x</Title>\r\n      <Comment/>\r\n   </Picture>\r\n"
      "</Gallery>",
  };
  // Each file starts with its index as the selector byte, matching the XML target's data[0] % 6,
  // so seed i reaches reader i.
  for (int i = 0; i < 6; ++i)
    std::ofstream(xml / ("reader" + std::to_string(i) + ".xml"), std::ios::binary)
        << static_cast<char>(i) << xmlSeeds[i];
  // Nesting at and just past the readers' depth cap for every reader, and one
  // file as deep as those that once overflowed the stack (140 KB).
  const char* const roots[] = {"Settings", "Connection",  "ThemeList",
                               "Settings", "GalleryList", "Gallery"};
  // For each reader, one file at kMaxXmlDepth and one a level past it, named by reader and depth.
  for (int i = 0; i < 6; ++i) {
    for (const int levels : {qv::kMaxXmlDepth, qv::kMaxXmlDepth + 1})
      std::ofstream(xml / ("nested" + std::to_string(i) + "_" + std::to_string(levels) + ".xml"),
                    std::ios::binary)
          << Nested(static_cast<char>(i), roots[i], levels);
  }
  // Twenty thousand levels for the gallery pictures reader, selector 5, far past the cap.
  std::ofstream(xml / "nested5_20000.xml", std::ios::binary) << Nested(5, "Gallery", 20000);
  { qv::TSingleFileSystem sfs((containers / "empty.qvc").string(), qv::fmCreate); }
  {
    // A container with a root file, a file two folders deep whose folders ForceDirectories makes
    // first, and one zlib-compressed file.
    qv::TSingleFileSystem sfs((containers / "files.qvc").string(), qv::fmCreate);
    Put(sfs, "Settings.xml", Text(300));
    sfs.ForceDirectories("\\HTML\\sub");
    Put(sfs, "\\HTML\\sub\\index.html", Text(5000));
    Put(sfs, "packed.xml", Text(3000), qv::zlibFastest);
  }
  {
    // The scratch container only turns text into compressed stored files; what the blockfile
    // target needs is their stored bytes.
    qv::TSingleFileSystem sfs((blocks / "scratch.qvc").string(), qv::fmCreate);
    const qv::TSFSCompressionLevel levels[] = {qv::zlibFastest, qv::ppmFastest, qv::bzipFastest};
    for (auto level : levels) {
      const std::string name = "l" + std::to_string(level);
      Put(sfs, name, Text(2000), level);
      // The user stream reads the stored bytes without decoding, the same form the blockfile
      // target writes with its own user stream.
      qv::TSFSUserFileStream raw(&sfs, name, qv::fmOpenRead);
      std::vector<char> bytes(static_cast<size_t>(raw.GetSize()));
      raw.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      std::ofstream(blocks / (name + ".bin"), std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  // Removed so that the corpus folder holds only .bin inputs.
  fs::remove(blocks / "scratch.qvc");
  // Every kind of group the RTF reader knows; the shipped help pages join it.
  std::ofstream(rtf / "features.rtf", std::ios::binary)
      << R"({\rtf1\ansi\ansicpg1252\uc1{\fonttbl{\f0 Arial;}}{\colortbl ;\red0\green0\blue255;})"
         R"({\*\generator x;}{\info{\title t}}\pard\qc{\b\i\ul\strike\fs24\cf1 a}\par)"
         R"(\pard\qj caf\'e9\u8364?\u-10179?\u-8704?{\uc2\u233\'e9x}\{\}\\\~\-\_\line\tab)"
         R"({\upr{a}{\*\ud{b}}}{\pict\bin2 {}}{\field{\*\fldinst{HYPERLINK "https://x.example/")"
         R"( \\o "t"}}{\fldrslt{\ul\cf1 link}}}\plain\par})";
  // Plain uncompressed text as a block file seed, 700 bytes of gallery lines.
  std::ofstream(blocks / "plain.bin") << Text(700);
  PictureSeeds(fs::path(argv[1]), argc, argv);
  return 0;
}
