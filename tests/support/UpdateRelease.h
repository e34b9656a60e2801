#pragma once

#include <QByteArray>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/Signature.h"
#include "tests/support/HttpTestServer.h"

// A published release on the test HTTP server: "Update.ini" and the files it lists, each with
// its detached signature, made with a key pair of the test's own.

namespace twinfold::test {

struct ReleaseFile {
    std::string name;  // below the update folder
    std::string content;
    bool executable = false;
};

class UpdateRelease {
  public:
    UpdateRelease(HttpTestServer& server, std::string folder = "/update/Twinfold/")
        : m_server(server), m_folder(std::move(folder)) {
        EXPECT_TRUE(GenerateSigningKeys(m_keys));
    }

    [[nodiscard]] const std::string& PublicKey() const { return m_keys.publicKeyText; }
    [[nodiscard]] const std::string& SecretKey() const { return m_keys.secretKeyText; }
    [[nodiscard]] std::string BaseUrl() const { return m_server.Url(m_folder); }
    // The path the server sees for a file: blanks travel as %20.
    [[nodiscard]] std::string PathOf(const std::string& name) const {
        return m_folder + Encoded(name);
    }
    [[nodiscard]] static std::string Encoded(const std::string& name) {
        std::string encoded;
        for (const char c : name) {
            if (c == ' ') {
                encoded += "%20";
            } else {
                encoded.push_back(c);
            }
        }
        return encoded;
    }

    [[nodiscard]] static std::string Sign(const std::string& secretKey, const std::string& bytes) {
        std::string signature;
        EXPECT_TRUE(SignBytes(secretKey, bytes, signature));
        return signature;
    }

    // The description text for a version and files, in order.
    [[nodiscard]] std::string Description(const std::string& version,
                                          const std::vector<ReleaseFile>& files) const {
        std::string text = "[Version]\r\nVer=" + version + "\r\n[HTTP]\r\n";
        for (size_t i = 0; i < files.size(); ++i) {
            text +=
                "File" + std::to_string(i + 1) + "=" + BaseUrl() + Encoded(files[i].name) + "\r\n";
        }
        text += "[Executable]\r\n";
        for (size_t i = 0; i < files.size(); ++i) {
            if (files[i].executable) text += "File" + std::to_string(i + 1) + "=1\r\n";
        }
        text += "[Signature]\r\n";
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string signature = Sign(m_keys.secretKeyText, files[i].content);
            text += "File" + std::to_string(i + 1) + "=" +
                    QByteArray::fromStdString(signature).toBase64().toStdString() + "\r\n";
        }
        return text;
    }

    // Serves the description as it is, signed with the release key.
    void ServeDescription(const std::string& text) {
        m_server.ServeBody(PathOf("Update.ini"), text);
        m_server.ServeBody(PathOf("Update.ini.sig"), Sign(m_keys.secretKeyText, text));
    }

    // Serves a whole release: the description and every file with its signature.
    std::string Publish(const std::string& version, const std::vector<ReleaseFile>& files) {
        const std::string text = Description(version, files);
        ServeDescription(text);
        for (const ReleaseFile& file : files) ServeFile(file.name, file.content);
        return text;
    }

    void ServeFile(const std::string& name, const std::string& content) {
        m_server.ServeBody(PathOf(name), content);
        m_server.ServeBody(PathOf(name + ".sig"), Sign(m_keys.secretKeyText, content));
    }

  private:
    HttpTestServer& m_server;
    std::string m_folder;
    SigningKeys m_keys;
};

}  // namespace twinfold::test
