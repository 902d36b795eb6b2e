// Pages of the account client that are not built yet: empty pages so that the
// window has its five pages. The account client replaces each of these.
#include <QWidget>

#include "mainWidget.h"

QWidget* mainWidget::createLoginRegWidget() { return new QWidget(); }
QWidget* mainWidget::createAdminWidget() { return new QWidget(); }
QWidget* mainWidget::createDealerWidget() { return new QWidget(); }
QWidget* mainWidget::createUserWidget() { return new QWidget(); }
bool mainWidget::getDealers() { return false; }
void mainWidget::getDealerUsers() {}
