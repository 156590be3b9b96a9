#!/usr/bin/python3
"""Writes data/previewdata/<tag>.json: the sample merge records that preview
templates without a data source, one per interface language.

Every record has the same 64 top-level keys (Spanish, French and Dutch add a
tax record of their own). Every value is text. The invoice lines ("items")
give quantity, unit price and amount as plain numbers (digits and a decimal
point, in the language's currency, as a CSV export gives them) and
"invoice.tax_rate" the standard tax rate in percent, so that templates format
them in their own regional format and compute the totals; every other value
is already formatted for the language: amounts with the currency sign, dates
in the regional short or long form. The "totals" texts agree with what the lines add up to. German carries
twelve invoice lines, the other languages three. The values are fictitious.

Run from the repository root: /usr/bin/python3 scripts/make-previewdata.py
"""
import json
import os
import sys

NBSP = "\u00a0"

# Regional forms of the interface languages: decimal, group, symbol, digits,
# symbol after the amount, space between, short and long date patterns, months.
LOCALES = {
    "en": (".", ",", "£", 2, False, False, "dd/MM/yyyy", "d MMMM yyyy",
           "January February March April May June July August September October November December"),
    "de": (",", ".", "€", 2, True, True, "dd.MM.yyyy", "d. MMMM yyyy",
           "Januar Februar März April Mai Juni Juli August September Oktober November Dezember"),
    "fr": (",", NBSP, "€", 2, True, True, "dd/MM/yyyy", "d MMMM yyyy",
           "janvier février mars avril mai juin juillet août septembre octobre novembre décembre"),
    "nl": (",", ".", "€", 2, False, True, "dd-MM-yyyy", "d MMMM yyyy",
           "januari februari maart april mei juni juli augustus september oktober november december"),
    "es": (",", ".", "€", 2, True, True, "dd/MM/yyyy", "d 'de' MMMM 'de' yyyy",
           "enero febrero marzo abril mayo junio julio agosto septiembre octubre noviembre diciembre"),
    "ja": (".", ",", "¥", 0, False, False, "yyyy/MM/dd", "yyyy年M月d日",
           "1月 2月 3月 4月 5月 6月 7月 8月 9月 10月 11月 12月"),
    "it": (",", ".", "€", 2, True, True, "dd/MM/yyyy", "d MMMM yyyy",
           "gennaio febbraio marzo aprile maggio giugno luglio agosto settembre ottobre novembre dicembre"),
    "hu": (",", NBSP, "Ft", 0, True, True, "yyyy.MM.dd.", "yyyy. MMMM d.",
           "január február március április május június július augusztus szeptember október november december"),
    "pt-PT": (",", NBSP, "€", 2, True, True, "dd/MM/yyyy", "d 'de' MMMM 'de' yyyy",
              "janeiro fevereiro março abril maio junho julho agosto setembro outubro novembro dezembro"),
    "pt-BR": (",", ".", "R$", 2, False, True, "dd/MM/yyyy", "d 'de' MMMM 'de' yyyy",
              "janeiro fevereiro março abril maio junho julho agosto setembro outubro novembro dezembro"),
}

# Amounts are given in pounds/euros; yen and forint scale them.
SCALE = {"ja": 160, "hu": 390, "pt-BR": 5}


def money(tag, amount, scaled=False):
    dec, grp, sym, digits, suffix, space, *_ = LOCALES[tag]
    if not scaled:
        amount = amount * SCALE.get(tag, 1)
    text = f"{abs(amount):,.{digits}f}"
    text = text.replace(",", "\x00").replace(".", dec).replace("\x00", grp)
    if amount < 0:
        text = "-" + text
    sep = NBSP if space else ""
    return f"{text}{sep}{sym}" if suffix else f"{sym}{sep}{text}"


def number(tag, value, digits=0):
    dec, grp = LOCALES[tag][0], LOCALES[tag][1]
    text = f"{value:,.{digits}f}"
    return text.replace(",", "\x00").replace(".", dec).replace("\x00", grp)


# The standard rate of value added or consumption tax, in percent (for
# Brazil the usual state rate of ICMS).
TAX_RATE = {"en": 20, "de": 19, "fr": 20, "nl": 21, "es": 21, "ja": 10, "it": 22, "hu": 27,
            "pt-PT": 23, "pt-BR": 18}

# The invoice lines: description, unit, quantity, unit price in pounds or
# euros (scaled like every amount). Every language has the first three;
# German has all of them, so that a long invoice is previewed too.
ITEMS = [("Consulting", "hours", 8, 120.00),
         ("Design workshop", "pcs", 1, 640.00),
         ("Printing and finishing", "pcs", 200, 1.20)]
ITEMS_DE = [("Konzeption der Kampagne", "Std.", 6, 95.00),
            ("Reinzeichnung", "Std.", 4, 85.00),
            ("Fotografie (Tagessatz)", "Tag", 1, 780.00),
            ("Bildlizenzen", "Stk.", 5, 35.00),
            ("Korrekturabzug", "Stk.", 2, 15.00),
            ("Briefpapier, 100 g/m²", "Stk.", 500, 0.18),
            ("Visitenkarten", "Stk.", 250, 0.36),
            ("Versandkartons", "Stk.", 20, 1.90),
            ("Versand und Verpackung", "pauschal", 1, 24.50)]


def electronic_iban(text):
    """An IBAN without its grouping spaces; any other account text as it is."""
    compact = text.replace(" ", "")
    if compact.isascii() and len(compact) >= 15 and compact[:2].isalpha() and compact[2:].isalnum():
        return compact
    return text


def invoice_lines(tag, w):
    digits = LOCALES[tag][3]
    lines = [(w(d), w(u), q, p) for d, u, q, p in ITEMS]
    if tag == "de":
        lines += ITEMS_DE
    out = []
    for i, (desc, unit, qty, price) in enumerate(lines):
        price = round(price * SCALE.get(tag, 1), digits)
        out.append({"position": str(i + 1), "description": desc, "quantity": str(qty), "unit": unit,
                    "unit_price": f"{price:.{digits}f}", "amount": f"{qty * price:.{digits}f}"})
    return out


# Languages that put a no-break space between a number and "%".
PERCENT_SPACE = {"de", "fr", "es", "it", "hu", "pt-PT"}


def percent(tag, value):
    return number(tag, value) + (NBSP if tag in PERCENT_SPACE else "") + "%"


def date(tag, y, m, d, long=False):
    pattern = LOCALES[tag][7 if long else 6]
    months = LOCALES[tag][8].split()
    out, i = "", 0
    while i < len(pattern):
        if pattern[i] == "'":
            j = pattern.index("'", i + 1)
            out += pattern[i + 1:j]
            i = j + 1
            continue
        for token, value in (("yyyy", f"{y:04d}"), ("MMMM", months[m - 1]), ("MM", f"{m:02d}"),
                             ("dd", f"{d:02d}"), ("M", str(m)), ("d", str(d))):
            if pattern.startswith(token, i):
                out += value
                i += len(token)
                break
        else:
            out += pattern[i]
            i += 1
    return out


# People, places and organisations of each language.
PLACES = {
    "en": dict(people=[("James", "Whitfield"), ("Olivia", "Hart"), ("Samuel", "Price")],
               company="Northwind Trading Ltd", org="Riverside Community Trust",
               street="14 Kingsway", street2="82 Harbour Road", city="London", city2="Bristol",
               postcode="WC2B 6UN", postcode2="BS1 5TR", phone="+44 20 7946 0321",
               domain="northwind.example", country="United Kingdom", vat="GB 123 4567 89",
               iban="GB29 NWBK 6016 1331 9268 19", bank="Northern Bank"),
    "de": dict(people=[("Lukas", "Becker"), ("Anna", "Schneider"), ("Jonas", "Wagner")],
               company="Nordwind Handels GmbH", org="Verein Stadtteilhilfe e. V.",
               street="Königstraße 14", street2="Hafenweg 82", city="Berlin", city2="Hamburg",
               postcode="10115", postcode2="20457", phone="+49 30 1234567",
               domain="nordwind.example", country="Deutschland", vat="DE123456789",
               iban="DE89 3704 0044 0532 0130 00", bank="Nordbank"),
    "fr": dict(people=[("Louis", "Martin"), ("Camille", "Bernard"), ("Hugo", "Dubois")],
               company="Vent du Nord SARL", org="Association Quartier Solidaire",
               street="14 rue Royale", street2="82 quai du Port", city="Paris", city2="Lyon",
               postcode="75008", postcode2="69002", phone="+33 1 23 45 67 89",
               domain="ventdunord.example", country="France", vat="FR 12 345678901",
               iban="FR76 3000 6000 0112 3456 7890 189", bank="Banque du Nord"),
    "nl": dict(people=[("Daan", "de Vries"), ("Emma", "Jansen"), ("Sem", "Bakker")],
               company="Noordenwind Handel B.V.", org="Stichting Buurtkracht",
               street="Koningsweg 14", street2="Havenstraat 82", city="Amsterdam", city2="Utrecht",
               postcode="1012 AB", postcode2="3511 CD", phone="+31 20 123 4567",
               domain="noordenwind.example", country="Nederland", vat="NL123456789B01",
               iban="NL91 ABNA 0417 1643 00", bank="Noorderbank"),
    "es": dict(people=[("Pablo", "García"), ("Lucía", "Martínez"), ("Diego", "López")],
               company="Viento del Norte S.L.", org="Asociación Barrio Solidario",
               street="Calle Real 14", street2="Paseo del Puerto 82", city="Madrid", city2="Valencia",
               postcode="28013", postcode2="46001", phone="+34 912 345 678",
               domain="vientodelnorte.example", country="España", vat="ESB12345678",
               iban="ES91 2100 0418 4502 0005 1332", bank="Banco del Norte"),
    "ja": dict(people=[("太郎", "山田"), ("花子", "佐藤"), ("健", "鈴木")],
               company="北風商事株式会社", org="地域ふれあい協会",
               street="千代田区丸の内1-4-1", street2="港区芝浦2-8-2", city="東京都", city2="大阪府",
               postcode="100-0005", postcode2="105-0023", phone="03-1234-5678",
               domain="kitakaze.example", country="日本", vat="T1234567890123",
               iban="北風銀行 本店 普通 1234567", bank="北風銀行"),
    "it": dict(people=[("Marco", "Rossi"), ("Giulia", "Bianchi"), ("Luca", "Romano")],
               company="Vento del Nord S.r.l.", org="Associazione Quartiere Solidale",
               street="Via Roma 14", street2="Via del Porto 82", city="Milano", city2="Torino",
               postcode="20121", postcode2="10121", phone="+39 02 1234 5678",
               domain="ventodelnord.example", country="Italia", vat="IT12345678901",
               iban="IT60 X054 2811 1010 0000 0123 456", bank="Banca del Nord"),
    "hu": dict(people=[("Bence", "Nagy"), ("Anna", "Kovács"), ("Máté", "Tóth")],
               company="Északi Szél Kereskedelmi Kft.", org="Szomszédság Egyesület",
               street="Király utca 14.", street2="Kikötő utca 82.", city="Budapest", city2="Debrecen",
               postcode="1061", postcode2="4024", phone="+36 1 234 5678",
               domain="eszakiszel.example", country="Magyarország", vat="HU12345678",
               iban="HU42 1177 3016 1111 1018 0000 0000", bank="Északi Bank"),
    "pt-PT": dict(people=[("João", "Silva"), ("Beatriz", "Santos"), ("Tiago", "Ferreira")],
                  company="Vento Norte, Lda.", org="Associação Bairro Solidário",
                  street="Rua Augusta 14", street2="Avenida do Porto 82", city="Lisboa", city2="Porto",
                  postcode="1100-053", postcode2="4000-322", phone="+351 21 123 4567",
                  domain="ventonorte.example", country="Portugal", vat="PT123456789",
                  iban="PT50 0002 0123 1234 5678 9015 4", bank="Banco do Norte"),
    "pt-BR": dict(people=[("Lucas", "Oliveira"), ("Mariana", "Souza"), ("Gabriel", "Lima")],
                  company="Vento Norte Comércio Ltda.", org="Associação Bairro Solidário",
                  street="Rua das Flores, 14", street2="Avenida do Porto, 82", city="São Paulo",
                  city2="Rio de Janeiro", postcode="01010-000", postcode2="20010-000",
                  phone="+55 11 3123-4567", domain="ventonorte.example", country="Brasil",
                  vat="12.345.678/0001-90", iban="Banco do Norte, ag. 0123, c/c 45678-9",
                  bank="Banco do Norte"),
}

# Descriptive texts. English is the source; a missing translation uses it.
WORDS = {
    "Managing Director": {"de": "Geschäftsführer", "fr": "Directeur général", "nl": "Directeur",
                          "es": "Director general", "ja": "代表取締役", "it": "Amministratore delegato",
                          "hu": "Ügyvezető igazgató", "pt-PT": "Diretor-geral", "pt-BR": "Diretor-geral"},
    "Office Manager": {"de": "Büroleiterin", "fr": "Responsable administrative", "nl": "Officemanager",
                       "es": "Responsable de oficina", "ja": "総務担当", "it": "Responsabile d'ufficio",
                       "hu": "Irodavezető", "pt-PT": "Gestora de escritório", "pt-BR": "Gerente administrativa"},
    "Project Lead": {"de": "Projektleiter", "fr": "Chef de projet", "nl": "Projectleider",
                     "es": "Jefe de proyecto", "ja": "プロジェクトリーダー", "it": "Capo progetto",
                     "hu": "Projektvezető", "pt-PT": "Chefe de projeto", "pt-BR": "Líder de projeto"},
    "Consulting": {"de": "Beratung", "fr": "Conseil", "nl": "Advies", "es": "Consultoría",
                   "ja": "コンサルティング", "it": "Consulenza", "hu": "Tanácsadás",
                   "pt-PT": "Consultoria", "pt-BR": "Consultoria"},
    "Design workshop": {"de": "Design-Workshop", "fr": "Atelier de conception", "nl": "Ontwerpworkshop",
                        "es": "Taller de diseño", "ja": "デザインワークショップ", "it": "Workshop di design",
                        "hu": "Tervezési workshop", "pt-PT": "Workshop de design", "pt-BR": "Workshop de design"},
    "Printing and finishing": {"de": "Druck und Weiterverarbeitung", "fr": "Impression et finition",
                               "nl": "Drukwerk en afwerking", "es": "Impresión y acabado", "ja": "印刷・加工",
                               "it": "Stampa e finitura", "hu": "Nyomtatás és kikészítés",
                               "pt-PT": "Impressão e acabamento", "pt-BR": "Impressão e acabamento"},
    "Delivery": {"de": "Lieferung", "fr": "Livraison", "nl": "Levering", "es": "Entrega", "ja": "配送",
                 "it": "Consegna", "hu": "Szállítás", "pt-PT": "Entrega", "pt-BR": "Entrega"},
    "hours": {"de": "Std.", "fr": "heures", "nl": "uur", "es": "horas", "ja": "時間", "it": "ore",
              "hu": "óra", "pt-PT": "horas", "pt-BR": "horas"},
    "pcs": {"de": "Stk.", "fr": "pcs", "nl": "st.", "es": "uds.", "ja": "個", "it": "pz.", "hu": "db",
            "pt-PT": "un.", "pt-BR": "un."},
    "Paid": {"de": "Bezahlt", "fr": "Payée", "nl": "Betaald", "es": "Pagada", "ja": "支払済み",
             "it": "Pagata", "hu": "Kifizetve", "pt-PT": "Paga", "pt-BR": "Paga"},
    "Open": {"de": "Offen", "fr": "Ouverte", "nl": "Open", "es": "Pendiente", "ja": "未払い",
             "it": "Aperta", "hu": "Nyitott", "pt-PT": "Em aberto", "pt-BR": "Em aberto"},
    "Bank transfer": {"de": "Überweisung", "fr": "Virement bancaire", "nl": "Bankoverschrijving",
                      "es": "Transferencia bancaria", "ja": "銀行振込", "it": "Bonifico bancario",
                      "hu": "Banki átutalás", "pt-PT": "Transferência bancária", "pt-BR": "Transferência bancária"},
    "Payable within 14 days without deduction.": {
        "de": "Zahlbar innerhalb von 14 Tagen ohne Abzug.", "fr": "Payable sous 14 jours sans escompte.",
        "nl": "Te betalen binnen 14 dagen zonder aftrek.", "es": "Pagadero en 14 días sin descuento.",
        "ja": "14日以内にお支払いください。", "it": "Pagabile entro 14 giorni senza detrazioni.",
        "hu": "Fizetendő 14 napon belül levonás nélkül.", "pt-PT": "Pagável no prazo de 14 dias sem desconto.",
        "pt-BR": "Pagável em até 14 dias sem desconto."},
    "Thank you for your business.": {
        "de": "Vielen Dank für Ihren Auftrag.", "fr": "Merci de votre confiance.",
        "nl": "Hartelijk dank voor uw opdracht.", "es": "Gracias por su confianza.",
        "ja": "ご利用ありがとうございます。", "it": "Grazie per la fiducia.", "hu": "Köszönjük megrendelését.",
        "pt-PT": "Obrigado pela sua preferência.", "pt-BR": "Obrigado pela preferência."},
    "Dear": {"de": "Sehr geehrte Damen und Herren", "fr": "Madame, Monsieur", "nl": "Geachte heer/mevrouw",
             "es": "Estimados señores", "ja": "拝啓", "it": "Gentili signori", "hu": "Tisztelt Hölgyem/Uram",
             "pt-PT": "Exmos. Senhores", "pt-BR": "Prezados senhores"},
    "Kind regards": {"de": "Mit freundlichen Grüßen", "fr": "Cordialement", "nl": "Met vriendelijke groet",
                     "es": "Atentamente", "ja": "敬具", "it": "Cordiali saluti", "hu": "Üdvözlettel",
                     "pt-PT": "Com os melhores cumprimentos", "pt-BR": "Atenciosamente"},
    "Our offer for your spring campaign": {
        "de": "Unser Angebot für Ihre Frühjahrskampagne", "fr": "Notre offre pour votre campagne de printemps",
        "nl": "Ons aanbod voor uw voorjaarscampagne", "es": "Nuestra oferta para su campaña de primavera",
        "ja": "春のキャンペーンのご提案", "it": "La nostra offerta per la campagna di primavera",
        "hu": "Ajánlatunk tavaszi kampányához", "pt-PT": "A nossa proposta para a campanha de primavera",
        "pt-BR": "Nossa proposta para a campanha de primavera"},
    "Annual Summit": {"de": "Jahreskonferenz", "fr": "Sommet annuel", "nl": "Jaarcongres",
                      "es": "Cumbre anual", "ja": "年次サミット", "it": "Summit annuale", "hu": "Éves csúcstalálkozó",
                      "pt-PT": "Cimeira anual", "pt-BR": "Encontro anual"},
    "Main hall": {"de": "Großer Saal", "fr": "Grande salle", "nl": "Grote zaal", "es": "Sala principal",
                  "ja": "メインホール", "it": "Sala principale", "hu": "Nagyterem", "pt-PT": "Sala principal",
                  "pt-BR": "Salão principal"},
    "Welcome": {"de": "Begrüßung", "fr": "Accueil", "nl": "Welkom", "es": "Bienvenida", "ja": "開会の挨拶",
                "it": "Benvenuto", "hu": "Köszöntő", "pt-PT": "Boas-vindas", "pt-BR": "Boas-vindas"},
    "Keynote": {"de": "Hauptvortrag", "fr": "Conférence d'ouverture", "nl": "Keynote", "es": "Ponencia principal",
                "ja": "基調講演", "it": "Intervento principale", "hu": "Nyitó előadás", "pt-PT": "Palestra principal",
                "pt-BR": "Palestra principal"},
    "Lunch": {"de": "Mittagessen", "fr": "Déjeuner", "nl": "Lunch", "es": "Almuerzo", "ja": "昼食",
              "it": "Pranzo", "hu": "Ebéd", "pt-PT": "Almoço", "pt-BR": "Almoço"},
    "Concept": {"de": "Konzept", "fr": "Concept", "nl": "Concept", "es": "Concepto", "ja": "コンセプト",
                "it": "Concept", "hu": "Koncepció", "pt-PT": "Conceito", "pt-BR": "Conceito"},
    "Design": {"de": "Gestaltung", "fr": "Conception", "nl": "Ontwerp", "es": "Diseño", "ja": "デザイン",
               "it": "Progettazione", "hu": "Tervezés", "pt-PT": "Design", "pt-BR": "Design"},
    "Launch": {"de": "Start", "fr": "Lancement", "nl": "Lancering", "es": "Lanzamiento", "ja": "公開",
               "it": "Lancio", "hu": "Indulás", "pt-PT": "Lançamento", "pt-BR": "Lançamento"},
    "Completed": {"de": "Abgeschlossen", "fr": "Terminé", "nl": "Afgerond", "es": "Completado", "ja": "完了",
                  "it": "Completato", "hu": "Kész", "pt-PT": "Concluído", "pt-BR": "Concluído"},
    "In progress": {"de": "In Arbeit", "fr": "En cours", "nl": "Bezig", "es": "En curso", "ja": "進行中",
                    "it": "In corso", "hu": "Folyamatban", "pt-PT": "Em curso", "pt-BR": "Em andamento"},
    "Planned": {"de": "Geplant", "fr": "Prévu", "nl": "Gepland", "es": "Previsto", "ja": "予定",
                "it": "Pianificato", "hu": "Tervezett", "pt-PT": "Planeado", "pt-BR": "Planejado"},
    "Travel": {"de": "Reisekosten", "fr": "Déplacement", "nl": "Reiskosten", "es": "Viaje", "ja": "交通費",
               "it": "Viaggio", "hu": "Utazás", "pt-PT": "Viagem", "pt-BR": "Viagem"},
    "Accommodation": {"de": "Unterkunft", "fr": "Hébergement", "nl": "Verblijf", "es": "Alojamiento",
                      "ja": "宿泊費", "it": "Alloggio", "hu": "Szállás", "pt-PT": "Alojamento", "pt-BR": "Hospedagem"},
    "Meals": {"de": "Verpflegung", "fr": "Repas", "nl": "Maaltijden", "es": "Comidas", "ja": "食費",
              "it": "Pasti", "hu": "Étkezés", "pt-PT": "Refeições", "pt-BR": "Refeições"},
    "Premium membership": {"de": "Premium-Mitgliedschaft", "fr": "Adhésion premium", "nl": "Premium-lidmaatschap",
                           "es": "Membresía prémium", "ja": "プレミアム会員", "it": "Abbonamento premium",
                           "hu": "Prémium tagság", "pt-PT": "Adesão premium", "pt-BR": "Assinatura premium"},
    "Monthly": {"de": "Monatlich", "fr": "Mensuel", "nl": "Maandelijks", "es": "Mensual", "ja": "月額",
                "it": "Mensile", "hu": "Havi", "pt-PT": "Mensal", "pt-BR": "Mensal"},
    "Certificate of Completion": {"de": "Teilnahmebescheinigung", "fr": "Attestation de réussite",
                                  "nl": "Certificaat van deelname", "es": "Certificado de finalización",
                                  "ja": "修了証", "it": "Attestato di completamento", "hu": "Tanúsítvány",
                                  "pt-PT": "Certificado de conclusão", "pt-BR": "Certificado de conclusão"},
    "Project management": {"de": "Projektmanagement", "fr": "Gestion de projet", "nl": "Projectmanagement",
                           "es": "Gestión de proyectos", "ja": "プロジェクト管理", "it": "Gestione progetti",
                           "hu": "Projektmenedzsment", "pt-PT": "Gestão de projetos", "pt-BR": "Gestão de projetos"},
    "Typography": {"de": "Typografie", "fr": "Typographie", "nl": "Typografie", "es": "Tipografía",
                   "ja": "タイポグラフィ", "it": "Tipografia", "hu": "Tipográfia", "pt-PT": "Tipografia",
                   "pt-BR": "Tipografia"},
    "Double room": {"de": "Doppelzimmer", "fr": "Chambre double", "nl": "Tweepersoonskamer",
                    "es": "Habitación doble", "ja": "ダブルルーム", "it": "Camera doppia", "hu": "Kétágyas szoba",
                    "pt-PT": "Quarto duplo", "pt-BR": "Quarto duplo"},
    "Single room": {"de": "Einzelzimmer", "fr": "Chambre simple", "nl": "Eenpersoonskamer",
                    "es": "Habitación individual", "ja": "シングルルーム", "it": "Camera singola",
                    "hu": "Egyágyas szoba", "pt-PT": "Quarto individual", "pt-BR": "Quarto individual"},
    "Basic": {"de": "Basis", "fr": "Essentiel", "nl": "Basis", "es": "Básico", "ja": "ベーシック",
              "it": "Base", "hu": "Alap", "pt-PT": "Básico", "pt-BR": "Básico"},
    "Professional": {"de": "Professionell", "fr": "Professionnel", "nl": "Professioneel", "es": "Profesional",
                     "ja": "プロフェッショナル", "it": "Professionale", "hu": "Professzionális",
                     "pt-PT": "Profissional", "pt-BR": "Profissional"},
    "Introduction": {"de": "Einleitung", "fr": "Introduction", "nl": "Inleiding", "es": "Introducción",
                     "ja": "はじめに", "it": "Introduzione", "hu": "Bevezetés", "pt-PT": "Introdução",
                     "pt-BR": "Introdução"},
    "Results": {"de": "Ergebnisse", "fr": "Résultats", "nl": "Resultaten", "es": "Resultados", "ja": "結果",
                "it": "Risultati", "hu": "Eredmények", "pt-PT": "Resultados", "pt-BR": "Resultados"},
    "Outlook": {"de": "Ausblick", "fr": "Perspectives", "nl": "Vooruitblik", "es": "Perspectivas",
                "ja": "今後の展望", "it": "Prospettive", "hu": "Kitekintés", "pt-PT": "Perspetivas",
                "pt-BR": "Perspectivas"},
    "Excellent work and reliable delivery.": {
        "de": "Hervorragende Arbeit und zuverlässige Lieferung.", "fr": "Un travail excellent et une livraison fiable.",
        "nl": "Uitstekend werk en betrouwbare levering.", "es": "Un trabajo excelente y una entrega fiable.",
        "ja": "素晴らしい仕事と確実な納品でした。", "it": "Lavoro eccellente e consegna affidabile.",
        "hu": "Kiváló munka és megbízható szállítás.", "pt-PT": "Trabalho excelente e entrega fiável.",
        "pt-BR": "Trabalho excelente e entrega confiável."},
    "Free parking": {"de": "Kostenlose Parkplätze", "fr": "Parking gratuit", "nl": "Gratis parkeren",
                     "es": "Aparcamiento gratuito", "ja": "無料駐車場", "it": "Parcheggio gratuito",
                     "hu": "Ingyenes parkolás", "pt-PT": "Estacionamento gratuito", "pt-BR": "Estacionamento gratuito"},
    "Online support": {"de": "Online-Support", "fr": "Assistance en ligne", "nl": "Online ondersteuning",
                       "es": "Soporte en línea", "ja": "オンラインサポート", "it": "Assistenza online",
                       "hu": "Online támogatás", "pt-PT": "Apoio online", "pt-BR": "Suporte online"},
    "Home and contents insurance": {
        "de": "Hausratversicherung", "fr": "Assurance habitation", "nl": "Inboedelverzekering",
        "es": "Seguro de hogar", "ja": "住宅総合保険", "it": "Assicurazione casa", "hu": "Lakásbiztosítás",
        "pt-PT": "Seguro multirriscos habitação", "pt-BR": "Seguro residencial"},
    "Two years": {"de": "Zwei Jahre", "fr": "Deux ans", "nl": "Twee jaar", "es": "Dos años", "ja": "2年間",
                  "it": "Due anni", "hu": "Két év", "pt-PT": "Dois anos", "pt-BR": "Dois anos"},
    "Standard shipping": {"de": "Standardversand", "fr": "Livraison standard", "nl": "Standaardverzending",
                          "es": "Envío estándar", "ja": "通常配送", "it": "Spedizione standard",
                          "hu": "Normál szállítás", "pt-PT": "Envio normal", "pt-BR": "Envio padrão"},
    "Quarterly report": {"de": "Quartalsbericht", "fr": "Rapport trimestriel", "nl": "Kwartaalrapport",
                         "es": "Informe trimestral", "ja": "四半期報告書", "it": "Relazione trimestrale",
                         "hu": "Negyedéves jelentés", "pt-PT": "Relatório trimestral", "pt-BR": "Relatório trimestral"},
    "Application for the position": {
        "de": "Bewerbung um die Stelle", "fr": "Candidature au poste", "nl": "Sollicitatie voor de functie",
        "es": "Solicitud para el puesto", "ja": "職務への応募", "it": "Candidatura per la posizione",
        "hu": "Jelentkezés az állásra", "pt-PT": "Candidatura ao cargo", "pt-BR": "Candidatura à vaga"},
    "Service agreement": {"de": "Dienstleistungsvertrag", "fr": "Contrat de prestation", "nl": "Dienstverleningsovereenkomst",
                          "es": "Contrato de servicios", "ja": "業務委託契約", "it": "Contratto di servizio",
                          "hu": "Szolgáltatási szerződés", "pt-PT": "Contrato de prestação de serviços",
                          "pt-BR": "Contrato de prestação de serviços"},
    "Refund for returned goods": {"de": "Gutschrift für Retoure", "fr": "Avoir pour marchandise retournée",
                                  "nl": "Creditering voor retour", "es": "Abono por devolución",
                                  "ja": "返品による返金", "it": "Nota di credito per reso",
                                  "hu": "Jóváírás visszáru miatt", "pt-PT": "Crédito por devolução",
                                  "pt-BR": "Crédito por devolução"},
}


# The opening line of a letter to the recipient, in each language's form.
GREETING = {"en": "Dear Mr {last},", "de": "Sehr geehrter Herr {last},", "fr": "Monsieur {last},",
            "nl": "Geachte heer {last},", "es": "Estimado Sr. {last}:", "ja": "{last} {first} 様",
            "it": "Gentile Sig. {last},", "hu": "Tisztelt {last} {first} Úr!", "pt-PT": "Exmo. Senhor {first} {last},",
            "pt-BR": "Prezado Sr. {last},"}

# The dishes of a menu: course, dish, accompaniment, price.
DISHES = [("Starter", "Tomato soup", "basil and toasted bread", 6.50),
          ("Starter", "Garden salad", "herbs and lemon dressing", 7.00),
          ("Main course", "Roast chicken", "potatoes and seasonal vegetables", 16.50),
          ("Main course", "Mushroom risotto", "parmesan and rocket", 14.00),
          ("Dessert", "Apple tart", "vanilla cream", 5.50)]

WORDS_MENU = {
    "Starter": {"de": "Vorspeise", "fr": "Entrée", "nl": "Voorgerecht", "es": "Entrante", "ja": "前菜",
                "it": "Antipasto", "hu": "Előétel", "pt-PT": "Entrada", "pt-BR": "Entrada"},
    "Main course": {"de": "Hauptgang", "fr": "Plat principal", "nl": "Hoofdgerecht", "es": "Plato principal",
                    "ja": "メイン", "it": "Secondo", "hu": "Főétel", "pt-PT": "Prato principal",
                    "pt-BR": "Prato principal"},
    "Dessert": {"de": "Nachspeise", "fr": "Dessert", "nl": "Nagerecht", "es": "Postre", "ja": "デザート",
                "it": "Dolce", "hu": "Desszert", "pt-PT": "Sobremesa", "pt-BR": "Sobremesa"},
    "Tomato soup": {"de": "Tomatensuppe", "fr": "Soupe de tomates", "nl": "Tomatensoep", "es": "Sopa de tomate",
                    "ja": "トマトスープ", "it": "Zuppa di pomodoro", "hu": "Paradicsomleves",
                    "pt-PT": "Sopa de tomate", "pt-BR": "Sopa de tomate"},
    "Garden salad": {"de": "Gartensalat", "fr": "Salade du jardin", "nl": "Tuinsalade", "es": "Ensalada de la huerta",
                     "ja": "ガーデンサラダ", "it": "Insalata dell'orto", "hu": "Kerti saláta",
                     "pt-PT": "Salada da horta", "pt-BR": "Salada da horta"},
    "Roast chicken": {"de": "Brathähnchen", "fr": "Poulet rôti", "nl": "Geroosterde kip", "es": "Pollo asado",
                      "ja": "ローストチキン", "it": "Pollo arrosto", "hu": "Sült csirke", "pt-PT": "Frango assado",
                      "pt-BR": "Frango assado"},
    "Mushroom risotto": {"de": "Pilzrisotto", "fr": "Risotto aux champignons", "nl": "Paddenstoelenrisotto",
                         "es": "Risotto de setas", "ja": "きのこのリゾット", "it": "Risotto ai funghi",
                         "hu": "Gombás rizottó", "pt-PT": "Risotto de cogumelos", "pt-BR": "Risoto de cogumelos"},
    "Apple tart": {"de": "Apfeltarte", "fr": "Tarte aux pommes", "nl": "Appeltaart", "es": "Tarta de manzana",
                   "ja": "アップルタルト", "it": "Crostata di mele", "hu": "Almás pite", "pt-PT": "Tarte de maçã",
                   "pt-BR": "Torta de maçã"},
    "basil and toasted bread": {"de": "Basilikum und geröstetes Brot", "fr": "basilic et pain grillé",
                                "nl": "basilicum en geroosterd brood", "es": "albahaca y pan tostado",
                                "ja": "バジルとトースト", "it": "basilico e pane tostato",
                                "hu": "bazsalikom és pirított kenyér", "pt-PT": "manjericão e pão torrado",
                                "pt-BR": "manjericão e pão torrado"},
    "herbs and lemon dressing": {"de": "Kräuter und Zitronendressing", "fr": "herbes et vinaigrette au citron",
                                 "nl": "kruiden en citroendressing", "es": "hierbas y aliño de limón",
                                 "ja": "ハーブとレモンドレッシング", "it": "erbe e condimento al limone",
                                 "hu": "fűszernövények és citromos öntet", "pt-PT": "ervas e molho de limão",
                                 "pt-BR": "ervas e molho de limão"},
    "potatoes and seasonal vegetables": {"de": "Kartoffeln und Gemüse der Saison",
                                         "fr": "pommes de terre et légumes de saison",
                                         "nl": "aardappelen en seizoensgroenten",
                                         "es": "patatas y verduras de temporada", "ja": "ポテトと季節の野菜",
                                         "it": "patate e verdure di stagione", "hu": "burgonya és idényzöldségek",
                                         "pt-PT": "batatas e legumes da época", "pt-BR": "batatas e legumes da estação"},
    "parmesan and rocket": {"de": "Parmesan und Rucola", "fr": "parmesan et roquette", "nl": "parmezaan en rucola",
                            "es": "parmesano y rúcula", "ja": "パルメザンとルッコラ", "it": "parmigiano e rucola",
                            "hu": "parmezán és rukkola", "pt-PT": "parmesão e rúcula", "pt-BR": "parmesão e rúcula"},
    "vanilla cream": {"de": "Vanillecreme", "fr": "crème à la vanille", "nl": "vanilleroom", "es": "crema de vainilla",
                      "ja": "バニラクリーム添え", "it": "crema alla vaniglia", "hu": "vaníliakrém",
                      "pt-PT": "creme de baunilha", "pt-BR": "creme de baunilha"},
}
WORDS.update(WORDS_MENU)


def build(tag):
    P = PLACES[tag]

    def w(text):
        return WORDS.get(text, {}).get(tag, text)

    def m(amount):
        return money(tag, amount)

    def d(y, mo, da, long=False):
        return date(tag, y, mo, da, long)

    (f1, l1), (f2, l2), (f3, l3) = P["people"]
    full = (lambda f, l: f"{l} {f}") if tag in ("ja", "hu") else (lambda f, l: f"{f} {l}")
    site = "www." + P["domain"]

    def contact(first, last, position, extra, street=None, city=None, postcode=None, name=None):
        street = street or P["street"]
        city = city or P["city"]
        postcode = postcode or P["postcode"]
        rec = {
            "name": name or full(first, last),
            "first_name": first,
            "last_name": last,
            "address": street,
            "phone": P["phone"],
            "email": f"{first.lower()}@{P['domain']}" if first.isascii() else f"info@{P['domain']}",
            "website": site,
            "city": city,
            "postcode": postcode,
            "country": P["country"],
            "position": position,
            "location": city,
        }
        rec.update(extra)
        return rec

    items = invoice_lines(tag, w)
    digits = LOCALES[tag][3]
    rate = TAX_RATE[tag]
    net = round(sum(float(i["amount"]) for i in items), digits)
    tax = round(net * rate / 100, digits)
    total = round(net + tax, digits)

    def ms(amount):  # an amount already in the language's currency
        return money(tag, amount, scaled=True)
    data = {
        "company": contact(f1, l1, w("Managing Director"),
                           {"vat_id": P["vat"], "iban": P["iban"], "bank": P["bank"],
                            "registration": "HRB 12345"}, name=P["company"]),
        "organization": contact(f2, l2, w("Office Manager"), {"registration": "VR 4711"},
                                name=P["org"], street=P["street2"], city=P["city2"],
                                postcode=P["postcode2"]),
        "customer": contact(f2, l2, w("Office Manager"), {"customer_number": "K-10042"},
                            street=P["street2"], city=P["city2"], postcode=P["postcode2"]),
        "recipient": contact(f3, l3, w("Project Lead"), {"salutation": w("Dear")},
                             street=P["street2"], city=P["city2"], postcode=P["postcode2"]),
        "sender": contact(f1, l1, w("Managing Director"), {"company": P["company"]}),
        "applicant": contact(f3, l3, w("Project Lead"), {"birth_date": d(1990, 4, 12)}),
        "billing": contact(f2, l2, w("Office Manager"), {"company": P["company"]},
                           street=P["street2"], city=P["city2"], postcode=P["postcode2"]),
        "shipping": contact(f3, l3, w("Project Lead"), {"method": w("Standard shipping")}),
        "invoice": {"number": "INV-2025-0042", "date": d(2025, 3, 14), "due_date": d(2025, 3, 28),
                    "period": f"{d(2025, 2, 1)} – {d(2025, 2, 28)}", "reference": "PO-7781",
                    "status": w("Open"), "terms": w("Payable within 14 days without deduction."),
                    "note": w("Thank you for your business."), "tax_rate": str(rate)},
        "totals": {"subtotal": ms(net), "tax_rate": percent(tag, rate), "tax": ms(tax),
                   "discount": m(0), "shipping": m(0), "total": ms(total), "paid": m(0),
                   "balance": ms(total)},
        "document": {"title": w("Quarterly report"), "number": "DOC-118", "date": d(2025, 3, 14),
                     "long_date": d(2025, 3, 14, True), "author": full(f1, l1), "version": "1.2",
                     "page_label": "1/3"},
        "letter": {"subject": w("Our offer for your spring campaign"), "date": d(2025, 3, 14, True),
                   "salutation": w("Dear"), "closing": w("Kind regards"), "signature": full(f1, l1),
                   "reference": "AZ 2025/17", "body": w("Thank you for your business."),
                   "greeting": GREETING[tag].format(first=f3, last=l3)},
        "brochure": {"title": P["company"], "subtitle": w("Consulting"), "headline": w("Design workshop"),
                     "tagline": w("Excellent work and reliable delivery."), "cta": site,
                     "edition": d(2025, 3, 1)},
        "quote": {"number": "Q-2025-0107", "date": d(2025, 3, 1), "valid_until": d(2025, 3, 31),
                  "total": ms(total), "note": w("Our offer for your spring campaign")},
        "receipt": {"number": "R-55012", "date": d(2025, 3, 14), "time": "14:32", "cashier": f2,
                    "method": w("Bank transfer"), "total": m(42.90)},
        "payment": {"method": w("Bank transfer"), "reference": "INV-2025-0042", "date": d(2025, 3, 20),
                    "amount": ms(total), "status": w("Paid"), "iban": P["iban"]},
        "credit_note": {"number": "CN-2025-0009", "date": d(2025, 3, 18), "invoice": "INV-2025-0031",
                        "reason": w("Refund for returned goods"), "amount": m(-120.00)},
        "order": {"number": "SO-88120", "date": d(2025, 3, 10), "delivery_date": d(2025, 3, 17),
                  "status": w("In progress"), "total": ms(total)},
        "shipment": {"tracking": "1Z 999 AA1 01 2345 6784", "carrier": "Parcel Express",
                     "date": d(2025, 3, 12), "weight": number(tag, 4.2, 1) + " kg", "packages": "2",
                     "method": w("Standard shipping")},
        "policy": {"number": "POL-552201", "type": w("Home and contents insurance"),
                   "start": d(2025, 1, 1), "end": d(2025, 12, 31), "premium": m(286.00),
                   "deductible": m(150.00)},
        "account": {"number": "ACC-20931", "holder": full(f2, l2), "iban": P["iban"], "bank": P["bank"],
                    "balance": m(12480.55), "statement_date": d(2025, 3, 31)},
        "event": {"name": w("Annual Summit"), "date": d(2025, 6, 12, True), "time": "09:00 – 17:30",
                  "venue": w("Main hall"), "city": P["city"], "host": P["org"]},
        "product": {"name": w("Design workshop"), "sku": "DW-200", "price": m(890.00),
                    "description": w("Excellent work and reliable delivery."), "unit": w("pcs")},
        "ticket": {"number": "TCK-000731", "seat": "B 14", "gate": "3", "price": m(49.00),
                   "event": w("Annual Summit"), "date": d(2025, 6, 12)},
        # The IBAN in its electronic form (no spaces), as a payment code
        # carries it.
        "bank": {"name": P["bank"], "iban": electronic_iban(P["iban"]), "bic": "NWBKXXXX",
                 "account_holder": P["company"]},
        "project": {"name": w("Design workshop"), "code": "PRJ-31", "start": d(2025, 2, 3),
                    "end": d(2025, 5, 30), "manager": full(f3, l3), "budget": m(24000.00),
                    "status": w("In progress")},
        "contract": {"title": w("Service agreement"), "number": "CT-2025-004", "start": d(2025, 4, 1),
                     "term": w("Two years"), "notice": "3", "value": m(36000.00)},
        "certificate": {"title": w("Certificate of Completion"), "recipient": full(f3, l3),
                        "course": w("Project management"), "date": d(2025, 3, 14, True),
                        "issuer": P["org"], "id": "CERT-8841"},
        "membership": {"number": "M-40211", "level": w("Premium membership"), "since": d(2021, 9, 1),
                       "valid_until": d(2025, 12, 31), "fee": m(120.00)},
        "subscription": {"plan": w("Professional"), "cycle": w("Monthly"), "price": m(29.00),
                         "next_billing": d(2025, 4, 1), "status": w("Paid")},
        "delivery": {"number": "DN-31007", "date": d(2025, 3, 12), "method": w("Standard shipping"),
                     "received_by": full(f2, l2)},
        "report": {"title": w("Quarterly report"), "period": "Q1 2025", "prepared_by": full(f1, l1),
                   "date": d(2025, 4, 2, True), "summary": w("Results")},
        "meeting": {"title": w("Project management"), "date": d(2025, 3, 20), "time": "10:00",
                    "room": w("Main hall"), "chair": full(f1, l1)},
        "course": {"name": w("Typography"), "instructor": full(f2, l2), "start": d(2025, 5, 5),
                   "duration": "16 " + w("hours"), "fee": m(450.00)},
        "booking": {"number": "BK-71220", "check_in": d(2025, 6, 11), "check_out": d(2025, 6, 13),
                    "room": w("Double room"), "guests": "2", "total": m(318.00)},
        "warranty": {"product": w("Design workshop"), "serial": "SN-4471-22", "start": d(2025, 3, 14),
                     "period": w("Two years")},
    }

    def rows(*items):
        return [dict(r) for r in items]

    data.update({
        "items": items,
        "entries": rows(
            {"date": d(2025, 3, 3), "description": w("Consulting"), "hours": number(tag, 3.5, 1),
             "amount": m(420.00)},
            {"date": d(2025, 3, 5), "description": w("Design workshop"), "hours": number(tag, 6, 1),
             "amount": m(720.00)}),
        "products": rows(
            {"name": w("Design workshop"), "sku": "DW-200", "price": m(890.00), "stock": "12"},
            {"name": w("Typography"), "sku": "TY-110", "price": m(45.00), "stock": "80"}),
        "expenses": rows(
            {"date": d(2025, 3, 4), "category": w("Travel"), "description": P["city2"], "amount": m(86.40)},
            {"date": d(2025, 3, 4), "category": w("Accommodation"), "description": P["city2"],
             "amount": m(139.00)},
            {"date": d(2025, 3, 5), "category": w("Meals"), "description": P["city2"], "amount": m(32.50)}),
        "milestones": rows(
            {"name": w("Concept"), "date": d(2025, 2, 14), "status": w("Completed")},
            {"name": w("Design"), "date": d(2025, 3, 28), "status": w("In progress")},
            {"name": w("Launch"), "date": d(2025, 5, 30), "status": w("Planned")}),
        "services": rows(
            {"name": w("Consulting"), "description": w("Project management"), "price": m(120.00)},
            {"name": w("Design"), "description": w("Typography"), "price": m(95.00)}),
        "tasks": rows(
            {"title": w("Concept"), "owner": full(f1, l1), "due": d(2025, 2, 14), "status": w("Completed")},
            {"title": w("Design"), "owner": full(f2, l2), "due": d(2025, 3, 28), "status": w("In progress")}),
        "attendees": rows(
            {"name": full(f1, l1), "company": P["company"], "email": f"info@{P['domain']}"},
            {"name": full(f2, l2), "company": P["org"], "email": f"office@{P['domain']}"}),
        "sessions": rows(
            {"time": "09:00", "title": w("Welcome"), "speaker": full(f1, l1), "room": w("Main hall")},
            {"time": "09:30", "title": w("Keynote"), "speaker": full(f3, l3), "room": w("Main hall")},
            {"time": "12:30", "title": w("Lunch"), "speaker": "", "room": w("Main hall")}),
        "speakers": rows(
            {"name": full(f3, l3), "title": w("Project Lead"), "topic": w("Keynote")},
            {"name": full(f2, l2), "title": w("Office Manager"), "topic": w("Typography")}),
        "payments": rows(
            {"date": d(2025, 1, 15), "reference": "INV-2025-0007", "amount": m(450.00), "status": w("Paid")},
            {"date": d(2025, 2, 15), "reference": "INV-2025-0021", "amount": m(450.00), "status": w("Open")}),
        "transactions": rows(
            {"date": d(2025, 3, 2), "description": w("Bank transfer"), "debit": "", "credit": m(2189.60),
             "balance": m(12480.55)},
            {"date": d(2025, 3, 9), "description": w("Travel"), "debit": m(86.40), "credit": "",
             "balance": m(12394.15)}),
        "deliverables": rows(
            {"name": w("Concept"), "format": "PDF", "due": d(2025, 2, 14)},
            {"name": w("Design"), "format": "PDF", "due": d(2025, 3, 28)}),
        "agenda": rows(
            {"time": "09:00", "item": w("Welcome"), "owner": full(f1, l1)},
            {"time": "09:30", "item": w("Keynote"), "owner": full(f3, l3)},
            {"time": "12:30", "item": w("Lunch"), "owner": ""}),
        "features": rows(
            {"title": w("Online support"), "description": w("Excellent work and reliable delivery.")},
            {"title": w("Free parking"), "description": w("Main hall")}),
        "testimonials": rows(
            {"quote": w("Excellent work and reliable delivery."), "author": full(f2, l2), "company": P["org"]}),
        "team": rows(
            {"name": full(f1, l1), "role": w("Managing Director"), "email": f"info@{P['domain']}"},
            {"name": full(f2, l2), "role": w("Office Manager"), "email": f"office@{P['domain']}"},
            {"name": full(f3, l3), "role": w("Project Lead"), "email": f"projects@{P['domain']}"}),
        "schedule": rows(
            {"day": d(2025, 6, 12), "time": "09:00 – 12:00", "activity": w("Keynote")},
            {"day": d(2025, 6, 13), "time": "10:00 – 16:00", "activity": w("Design workshop")}),
        "skills": rows(
            {"name": w("Project management"), "level": w("Professional")},
            {"name": w("Typography"), "level": w("Basic")}),
        "experience": rows(
            {"period": "2019 – 2025", "role": w("Project Lead"), "company": P["company"], "location": P["city"]},
            {"period": "2015 – 2019", "role": w("Office Manager"), "company": P["org"], "location": P["city2"]}),
        "education": rows(
            {"period": "2011 – 2015", "degree": w("Design"), "institution": P["city"]}),
        "references": rows(
            {"name": full(f1, l1), "company": P["company"], "phone": P["phone"]}),
        "courses": rows(
            {"name": w("Typography"), "date": d(2025, 5, 5), "duration": "16 " + w("hours"), "fee": m(450.00)},
            {"name": w("Project management"), "date": d(2025, 6, 2), "duration": "24 " + w("hours"),
             "fee": m(690.00)}),
        "rooms": rows(
            {"type": w("Double room"), "nights": "2", "rate": m(159.00), "amount": m(318.00)},
            {"type": w("Single room"), "nights": "1", "rate": m(99.00), "amount": m(99.00)}),
        "packages": rows(
            {"name": w("Basic"), "price": m(19.00), "features": w("Online support")},
            {"name": w("Professional"), "price": m(29.00), "features": w("Premium membership")}),
        "benefits": rows(
            {"title": w("Online support")}, {"title": w("Free parking")}),
        "dishes": rows(*[{"course": w(c), "name": w(n), "description": w(x), "price": m(v)} for c, n, x, v in DISHES]),
        "sections": rows(
            {"heading": w("Introduction"), "page": "2"},
            {"heading": w("Results"), "page": "5"},
            {"heading": w("Outlook"), "page": "9"}),
    })
    if tag in ("es", "fr", "nl"):
        data["tax"] = {"id": P["vat"], "rate": percent(tag, rate), "amount": ms(tax)}
    return data


def main():
    out_dir = os.path.join("data", "previewdata")
    for tag in LOCALES:
        data = build(tag)
        base_keys = 64
        extra = 1 if tag in ("es", "fr", "nl") else 0
        if len(data) != base_keys + extra:
            sys.exit(f"{tag}: {len(data)} keys")
        with open(os.path.join(out_dir, tag + ".json"), "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False, indent=2)
            f.write("\n")


if __name__ == "__main__":
    main()
