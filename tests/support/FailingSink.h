// Fault injection for output tests: sinks that fail like a full disk, at the
// final flush, or at the rename, and a way to hand them to a Calculate run.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "data/FileSink.h"

// Where a CFailingSink fails.
enum class EFailAt {
    Write,   // once its room is spent, like a full disk
    Finish,  // when the written bytes are made durable
    Publish, // when the file is put in place (the rename)
};

// The reason an injected failure gives.
inline const char* const kInjectedReason = "injected failure";

// A sink that passes bytes to an inner sink (or swallows them when there is
// none) and fails at one chosen step. Wrapping a real CFileSink keeps its
// temporary file and rename real, so tests can look at the folder.
class CFailingSink : public CByteSink {
public:
    CFailingSink(size_t room, EFailAt at = EFailAt::Write,
                 std::unique_ptr<CByteSink> inner = nullptr)
        : m_nRoom(room), m_at(at), m_pInner(std::move(inner)) {}

    bool Write(const char* data, size_t size) override {
        if (m_at == EFailAt::Write && size > m_nRoom) {
            m_nRoom = 0;
            return Fail();
        }
        if (m_at == EFailAt::Write)
            m_nRoom -= size;
        return m_pInner == nullptr || m_pInner->Write(data, size);
    }
    bool Finish() override {
        if (m_at == EFailAt::Finish)
            return Fail();
        return m_pInner == nullptr || m_pInner->Finish();
    }
    bool Publish() override {
        if (m_at == EFailAt::Publish)
            return Fail();
        return m_pInner == nullptr || m_pInner->Publish();
    }
    std::string Reason() const override {
        if (m_bFailed)
            return kInjectedReason;
        return m_pInner != nullptr ? m_pInner->Reason() : std::string();
    }

private:
    bool Fail() {
        m_bFailed = true;
        return false;
    }

    size_t m_nRoom;
    EFailAt m_at;
    std::unique_ptr<CByteSink> m_pInner;
    bool m_bFailed = false;
};

// An opener for CCalculateRun::m_openOutput: the file at failPath gets a real
// file sink wrapped in a CFailingSink(room, at); every other file a plain
// file sink.
inline std::function<std::unique_ptr<CByteSink>(const std::string&, std::string*)>
FailingOpener(const std::string& failPath, size_t room, EFailAt at) {
    return [=](const std::string& path, std::string* reason) -> std::unique_ptr<CByteSink> {
        auto file = std::make_unique<CFileSink>();
        if (!file->Open(path)) {
            *reason = file->Reason();
            return nullptr;
        }
        if (path != failPath)
            return file;
        return std::make_unique<CFailingSink>(room, at, std::move(file));
    };
}
