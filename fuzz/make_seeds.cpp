// Writes the seed corpora of the fuzz targets: small, valid inputs of every
// kind they read, for the fuzzer to mutate.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "collection/XmlStore.h"
#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

namespace fs = std::filesystem;

namespace {

void Put(qv::TSingleFileSystem& sfs, const std::string& name, const std::string& text,
         qv::TSFSCompressionLevel level = qv::sfsNone) {
  qv::TSFSFileStream s(&sfs, name, qv::fmCreate, "", "", "", level);
  s.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

// A file of one reader whose root holds `levels` elements nested one in the other.
std::string Nested(char reader, const std::string& root, int levels) {
  std::string s(1, reader);
  s += "<" + root + ">";
  for (int i = 0; i < levels; ++i) s += "<a>";
  for (int i = 0; i < levels; ++i) s += "</a>";
  return s + "</" + root + ">";
}

std::string Text(size_t size) {
  std::string s;
  while (s.size() < size) s += "<Gallery ID = \"1\" Title = \"New gallery\"/>\r\n";
  s.resize(size);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds CORPUS_FOLDER\n";
    return 1;
  }
  const fs::path containers = fs::path(argv[1]) / "container";
  const fs::path blocks = fs::path(argv[1]) / "blockfile";
  const fs::path xml = fs::path(argv[1]) / "xml";
  const fs::path rtf = fs::path(argv[1]) / "rtf";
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
  for (int i = 0; i < 6; ++i)
    std::ofstream(xml / ("reader" + std::to_string(i) + ".xml"), std::ios::binary)
        << static_cast<char>(i) << xmlSeeds[i];
  // Nesting at and just past the readers' depth cap for every reader, and one
  // file as deep as those that once overflowed the stack (140 KB).
  const char* const roots[] = {"Settings", "Connection",  "ThemeList",
                               "Settings", "GalleryList", "Gallery"};
  for (int i = 0; i < 6; ++i) {
    for (const int levels : {qv::kMaxXmlDepth, qv::kMaxXmlDepth + 1})
      std::ofstream(xml / ("nested" + std::to_string(i) + "_" + std::to_string(levels) + ".xml"),
                    std::ios::binary)
          << Nested(static_cast<char>(i), roots[i], levels);
  }
  std::ofstream(xml / "nested5_20000.xml", std::ios::binary) << Nested(5, "Gallery", 20000);
  { qv::TSingleFileSystem sfs((containers / "empty.qvc").string(), qv::fmCreate); }
  {
    qv::TSingleFileSystem sfs((containers / "files.qvc").string(), qv::fmCreate);
    Put(sfs, "Settings.xml", Text(300));
    sfs.ForceDirectories("\\HTML\\sub");
    Put(sfs, "\\HTML\\sub\\index.html", Text(5000));
    Put(sfs, "packed.xml", Text(3000), qv::zlibFastest);
  }
  {
    qv::TSingleFileSystem sfs((blocks / "scratch.qvc").string(), qv::fmCreate);
    const qv::TSFSCompressionLevel levels[] = {qv::zlibFastest, qv::ppmFastest, qv::bzipFastest};
    for (auto level : levels) {
      const std::string name = "l" + std::to_string(level);
      Put(sfs, name, Text(2000), level);
      qv::TSFSUserFileStream raw(&sfs, name, qv::fmOpenRead);
      std::vector<char> bytes(static_cast<size_t>(raw.GetSize()));
      raw.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      std::ofstream(blocks / (name + ".bin"), std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  fs::remove(blocks / "scratch.qvc");
  // Every kind of group the RTF reader knows; the shipped help pages join it.
  std::ofstream(rtf / "features.rtf", std::ios::binary)
      << R"({\rtf1\ansi\ansicpg1252\uc1{\fonttbl{\f0 Arial;}}{\colortbl ;\red0\green0\blue255;})"
         R"({\*\generator x;}{\info{\title t}}\pard\qc{\b\i\ul\strike\fs24\cf1 a}\par)"
         R"(\pard\qj caf\'e9\u8364?\u-10179?\u-8704?{\uc2\u233\'e9x}\{\}\\\~\-\_\line\tab)"
         R"({\upr{a}{\*\ud{b}}}{\pict\bin2 {}}{\field{\*\fldinst{HYPERLINK "https://x.example/")"
         R"( \\o "t"}}{\fldrslt{\ul\cf1 link}}}\plain\par})";
  std::ofstream(blocks / "plain.bin") << Text(700);
  return 0;
}
