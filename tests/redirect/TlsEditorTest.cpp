// TLS in the editor, as the user sets it: the check box, the client certificate
// chosen through the file choosers, and what an update does to the pin of the
// adapter's certificate.
#include "support/EditorFixture.h"

#include <QCheckBox>
#include <functional>

namespace {

#define PIN "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"

class TlsEditor : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        writeFile(cert, "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
        writeFile(key, "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n");
        writeFile(both, readFile(cert) + readFile(key));
    }
    QCheckBox* tlsBox() const { return part<QCheckBox>("chkTls"); }
    QPushButton* certificateButton() const { return part<QPushButton>("cmdCertificate"); }
    // The TcpClient string the library was last asked to create.
    void listTlsRedirect(const QString& field)
    {
        vsp.addDevice("Connector", "5;0");
        vsp.addDevice("TcpClient", ("h;4001;5;19200,0,8,1,0,0;1;0;" + field + ";").toUtf8().constData());
        window->ScanAvailPairs();
    }

    const QString cert = folder.path("adapter;1.crt");  // a ";" the string escapes
    const QString key = folder.path("adapter.key");
    const QString both = folder.path("both.pem");
};

TEST_F(TlsEditor, CreatesWithACertificateAndItsKeyAndShowsThemAgain)
{
    trigger("mnuCreate");
    EXPECT_FALSE(tlsBox()->isChecked());
    EXPECT_FALSE(certificateButton()->isEnabled());
    tlsBox()->click();
    fake.dialogs.pick(cert);
    fake.dialogs.pick(key);
    click("cmdCertificate");
    ASSERT_EQ(fake.dialogs.requests.size(), 2);  // the certificate holds no key: its key is asked for
    EXPECT_EQ(certificateButton()->toolTip(), "Client certificate: " + cert + "\nKey: " + key);
    box("txtHostAddress")->setText("h");
    click("cmdNewRedirect(0)");
    QString escaped = cert;
    escaped.replace(";", "%3B");
    EXPECT_EQ(vsp.lastCreated("TcpClient"), "h;3001;1;19200,0,8,1,0,0;1;0;tls,cert=" + escaped + ",key=" + key + ";");

    selectRow(0);
    trigger("mnuProperties");
    EXPECT_TRUE(tlsBox()->isChecked());
    EXPECT_TRUE(certificateButton()->isEnabled());
    EXPECT_EQ(certificateButton()->toolTip(), "Client certificate: " + cert + "\nKey: " + key);
}

TEST_F(TlsEditor, AnUpdateKeepsThePinUnlessTheAdapterChangesAndCarriesAnOddFieldAsItStands)
{
    const QString colons = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
    const struct {
        QString field;
        std::function<void()> edit;
        QString written;  // the TLS field of the updated string, "" for none
        int choosers;     // file choosers shown
    } cases[] = {
        {"tls,pin=" PIN ",cert=/c", [] {}, "tls,pin=" PIN ",cert=/c", 0},
        {"tls,pin=" PIN, [&] { box("txtHostAddress")->setText("other"); }, "tls", 0},
        {"tls,pin=" PIN, [&] { box("txtHostPort")->setText("4002"); }, "tls", 0},
        {"tls,pin=" PIN, [&] { choice("cmbBaud")->setCurrentText("9600"); }, "tls,pin=" PIN, 0},
        {"tls,pin=" PIN, [&] { tlsBox()->click(); }, "", 0},
        {"tls,pin=" PIN, [&] { tlsBox()->click(), tlsBox()->click(); }, "tls", 0},  // off and on: trusted afresh
        {"tls,pin=" + colons, [] {}, "tls,pin=" + colons, 0},
        {"tls,key=/k,cert=/c", [] {}, "tls,key=/k,cert=/c", 0},
        // A certificate to present: No drops it, Cancel (or a cancelled chooser) keeps it.
        {"tls,pin=" PIN ",cert=/c", [&] { fake.messages.answers = {msgbox::Answer::No}, click("cmdCertificate"); },
         "tls,pin=" PIN, 0},
        {"tls,cert=/c", [&] { fake.messages.answers = {msgbox::Answer::Cancel}, click("cmdCertificate"); }, "tls,cert=/c", 0},
        {"tls,cert=/c", [&] { fake.messages.answers = {msgbox::Answer::Yes}, click("cmdCertificate"); }, "tls,cert=/c", 1},
        {"tls", [&] { fake.dialogs.pick(both), click("cmdCertificate"); }, "tls,cert=" + both, 1},
        {"tls", [&] { fake.dialogs.pick(cert), click("cmdCertificate"); }, "tls", 2},  // the key's chooser cancelled
    };
    for (const auto& c : cases) {
        vsp.reset();
        fake.dialogs.requests.clear();
        listTlsRedirect(c.field);
        selectRow(0);
        trigger("mnuProperties");
        ASSERT_TRUE(tlsBox()->isChecked()) << c.field.toStdString();
        c.edit();
        click("cmdNewRedirect(0)");
        const QString prefix = box("txtHostAddress")->text() + ";" + box("txtHostPort")->text() + ";5;" +
                               choice("cmbBaud")->currentText() + ",0,8,1,0,0;1;0;";
        EXPECT_EQ(vsp.lastCreated("TcpClient"), prefix + (c.written.isEmpty() ? "" : c.written + ";")) << c.field.toStdString();
        EXPECT_EQ(fake.dialogs.requests.size(), c.choosers) << c.field.toStdString();
        EXPECT_FALSE(editorShown());
    }
}

}  // namespace
