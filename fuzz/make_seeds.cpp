// Writes the seed corpora of the fuzz targets: small, valid inputs of every
// kind they read, for the fuzzer to mutate.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

namespace fs = std::filesystem;

namespace {

void Put(qv::TSingleFileSystem& sfs, const std::string& name, const std::string& text,
         qv::TSFSCompressionLevel level = qv::sfsNone) {
  qv::TSFSFileStream s(&sfs, name, qv::fmCreate, "", "", "", level);
  s.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

std::string Text(size_t size) {
  std::string s;
  while (s.size() < size) s += "<Gallery ID = \"1\" Title = \"New gallery\"/>\r\n";
  s.resize(size);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_seeds CONTAINER_CORPUS BLOCKFILE_CORPUS\n";
    return 1;
  }
  const fs::path containers = argv[1], blocks = argv[2];
  fs::create_directories(containers);
  fs::create_directories(blocks);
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
  std::ofstream(blocks / "plain.bin") << Text(700);
  return 0;
}
