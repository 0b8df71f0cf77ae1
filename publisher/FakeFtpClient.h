#pragma once
// An FTP client with its server in memory, for tests of the publish run: the
// same answers as TCurlFtpClient gives against a real server (the shared
// client tests hold both to that), plus a log of the commands sent and a
// hook that injects faults.
#include <QBuffer>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FtpClient.h"

namespace qv::test {

class TFakeFtpClient : public TFtpClient {
 public:
  // The server: files by absolute path with the bytes as sent, the type each
  // was sent in, and the folders.
  std::map<std::string, QByteArray> Files;
  std::map<std::string, TFtpTransferType> Types;
  std::set<std::string> Folders{"/"};
  std::string Home = "/";
  std::string User = "alice";
  std::string Password = "s3cret pass";
  bool HostReachable = true;

  // Every command as it reached the server: "USER alice", "PASS", "CWD x",
  // "MKD x", "PWD", "NLST x", "TYPE A", "STOR x", "DELE x", "QUIT".
  std::vector<std::string> Log;
  int Logins = 0;
  // Called with each command before it runs; a status returned instead
  // answers it (Lost and Stopped also end the connection).
  std::function<std::optional<TFtpStatus>(const std::string& command)> Fault;
  // Put sends in pieces of this size, pumping before each.
  int64_t Piece = 1024;

  TFtpStatus Connect(const TFtpLogin& login) override {
    FConnected = false;
    FAborting = false;
    for (const QString* text : {&login.Host, &login.Username, &login.Password, &login.ProxyHost,
                                &login.ProxyUsername, &login.ProxyPassword}) {
      TFtpStatus s = CheckFtpText(text->toUtf8().toStdString(), QStringLiteral("A login field"));
      if (!s.Ok()) return s;
    }
    Pump();
    if (FAborting) return Stopped();
    if (!HostReachable) return {TFtpError::Host, 0, QStringLiteral("The host cannot be found.")};
    FConnected = true;
    std::string user = login.Username.toUtf8().toStdString();
    if (login.ProxyUse) user += "@" + login.Host.toUtf8().toStdString();
    if (auto s = Run("USER " + user)) return Ended(*s);
    if (auto s = Run("PASS")) return Ended(*s);
    if (login.Username.toUtf8().toStdString() != User ||
        login.Password.toUtf8().toStdString() != Password) {
      FConnected = false;
      return {TFtpError::Login, 530, QStringLiteral("The login was refused: 530")};
    }
    ++Logins;
    FCwd = Home;
    return {};
  }
  bool Connected() const override { return FConnected && !FAborting; }

  TFtpStatus ChangeDir(const std::string& path) override {
    if (auto s = Begin("CWD " + path, path)) return *s;
    const std::string target = Absolute(path);
    if (!Folders.count(target)) return Refused(550);
    FCwd = target;
    return {};
  }
  TFtpStatus MakeDir(const std::string& name) override {
    if (auto s = Begin("MKD " + name, name)) return *s;
    const std::string target = Absolute(name);
    if (Folders.count(target) || Files.count(target) || !Folders.count(Parent(target)))
      return Refused(550);
    Folders.insert(target);
    return {};
  }
  TFtpStatus CurrentDir(std::string& path) override {
    if (auto s = Begin("PWD", "")) return *s;
    path = FCwd;
    return {};
  }
  TFtpStatus Delete(const std::string& name) override {
    if (auto s = Begin("DELE " + name, name)) return *s;
    if (!Files.erase(Absolute(name))) return Refused(550);
    Types.erase(Absolute(name));
    return {};
  }
  TFtpStatus List(const std::string& folder, const std::string& pattern,
                  std::vector<std::string>& names) override {
    names.clear();
    if (auto s = Begin(folder.empty() ? "NLST" : "NLST " + folder, folder)) return *s;
    const std::string dir = folder.empty() ? FCwd : Absolute(folder);
    if (!Folders.count(dir)) return Refused(550);
    std::set<std::string> found;
    for (const auto& [path, bytes] : Files)
      if (Parent(path) == dir) found.insert(Name(path));
    for (const std::string& path : Folders)
      if (path != "/" && Parent(path) == dir) found.insert(Name(path));
    for (const std::string& name : found)
      if (pattern.empty() || FtpNameMatches(pattern, name)) names.push_back(name);
    return {};
  }
  void SetTransferType(TFtpTransferType type) override { FType = type; }
  TFtpStatus Put(QIODevice& source, const std::string& name) override {
    if (auto s = Begin(FType == TFtpTransferType::Ascii ? "TYPE A" : "TYPE I", name)) return *s;
    if (name.empty() || name.back() == '/')
      return {TFtpError::BadText, 0, QStringLiteral("The file name is empty.")};
    if (auto s = Run("STOR " + name)) return Ended(*s);
    const std::string target = Absolute(name);
    if (Folders.count(target) || !Folders.count(Parent(target))) return Refused(553);
    const QByteArray bytes = source.readAll();
    const int64_t size = bytes.size();
    Work(0, size);
    for (int64_t sent = 0; sent < size;) {
      Pump();
      if (FAborting) return Ended(Stopped());
      sent = std::min(size, sent + Piece);
      Work(sent, size);
    }
    Files[target] = bytes;
    Types[target] = FType;
    return {};
  }
  void Abort() override { FAborting = true; }
  void Quit() override {
    if (Connected()) Log.push_back("QUIT");
    FConnected = false;
  }

  // The names of the files in folder (absolute, ending without "/").
  std::vector<std::string> FilesIn(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& [path, bytes] : Files)
      if (Parent(path) == folder) names.push_back(Name(path));
    return names;
  }

 private:
  static TFtpStatus Stopped() {
    return {TFtpError::Stopped, 0, QStringLiteral("The transfer was stopped.")};
  }
  static TFtpStatus Refused(int code) {
    return {TFtpError::Refused, code, QStringLiteral("%1 Refused.").arg(code)};
  }
  TFtpStatus Ended(const TFtpStatus& s) {
    if (s.Error == TFtpError::Lost || s.Error == TFtpError::Stopped) FConnected = false;
    return s;
  }
  // The fault hook's answer for command, if any.
  std::optional<TFtpStatus> Run(const std::string& command) {
    Log.push_back(command);
    if (Fault)
      if (std::optional<TFtpStatus> s = Fault(command)) return s;
    return std::nullopt;
  }
  std::optional<TFtpStatus> Begin(const std::string& command, const std::string& argument) {
    TFtpStatus s = CheckFtpText(argument, QStringLiteral("The folder or file name"));
    if (!s.Ok()) return s;
    if (!Connected()) {
      if (FAborting) return Stopped();
      return TFtpStatus{TFtpError::Lost, 0, QStringLiteral("Not connected to the FTP server.")};
    }
    Pump();
    if (FAborting) return Ended(Stopped());
    if (auto r = Run(command)) return Ended(*r);
    return std::nullopt;
  }
  std::string Absolute(const std::string& path) const {
    std::vector<std::string> parts;
    const std::string full = !path.empty() && path[0] == '/' ? path : FCwd + "/" + path;
    size_t start = 0;
    while (start <= full.size()) {
      size_t end = full.find('/', start);
      if (end == std::string::npos) end = full.size();
      const std::string part = full.substr(start, end - start);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
  }
  static std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
  }
  static std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  bool FConnected = false;
  bool FAborting = false;
  std::string FCwd = "/";
  TFtpTransferType FType = TFtpTransferType::Binary;
};

}  // namespace qv::test
