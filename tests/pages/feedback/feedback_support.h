#pragma once

// The feedback form's tests: the fake service with the feedback endpoints,
// a file dialog that answers what the test sets, recorded events and toasts,
// and a folder of small files to attach.

#include "fakes/fake_feedback.h"
#include "network/http_utils.h"
#include "pages/feedback/feedback_controller.h"
#include "pages_support.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "user_support.h"
#include "widgets/media/desktop_file_picker.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

// Answers each open with the set paths (nullopt: cancelled); keeps the
// titles and the filters.
struct ScriptedFileDialog final : FileDialogBackend {
    std::optional<QStringList> answer;
    QStringList titles;
    QList<QStringList> filters;

    QCoro::Task<std::optional<QStringList>> openFiles(QString title, QStringList nameFilters) override
    {
        titles << title;
        filters << nameFilters;
        co_return std::optional<QStringList>(answer);
    }
};

class FeedbackFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &toastWatch, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << ToastUtils::instance().text();
        });
        dialogScope = std::make_unique<ScopedRegistration<FileDialogBackend>>(dialog);
    }
    void TearDown() override { dialogScope.reset(); }

    // A small PNG picture in the folder.
    QString picture(const QString &name)
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // A file with `bytes` as its content.
    QString file(const QString &name, const QByteArray &bytes = "not a picture")
    {
        const QString path = folder.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    // The form's parts: the test's file dialog and the API client of the
    // fake service.
    FeedbackController::Parts formParts() const
    {
        return FeedbackController::Parts{dialog.get(), &HttpUtils::instance()};
    }

    QList<nlohmann::ordered_json> failures() const
    {
        QList<nlohmann::ordered_json> out;
        for (const RecordingEvents::Event &e : events.events) {
            if (e.event.first == QStringLiteral("feedback_fail"))
                out << e.params.value_or(nlohmann::ordered_json());
        }
        return out;
    }

    QTemporaryDir folder;
    ScopedStore store{memoryStore()};
    RootReset reset;
    ScopedUserManager user;
    FakeService service;
    FakeFeedback endpoints{service};
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    std::shared_ptr<ScriptedFileDialog> dialog = std::make_shared<ScriptedFileDialog>();
    std::unique_ptr<ScopedRegistration<FileDialogBackend>> dialogScope;
    QObject toastWatch;
    QStringList toasts;
};
