"""100k short address-like strings over several scripts, spelled-out numbers,
non-BMP characters and the odd empty string, the same on every run."""
import random

WORDS = [
    "Straße", "Hauptstraße", "rue", "de la", "Paix", "twenty-first", "thirty", "Main", "Street",
    "Москва", "улица", "Тверская", "Київ", "вулиця", "Αθήνα", "Οδός", "Ερμού", "東京都", "港区",
    "서울", "강남구", "תל אביב", "القاهرة", "शहर", "ถนน", "Ærø", "Łódź", "Çankaya", "𝔸", "😀",
    "einundzwanzig", "vingt-deux", "12", "7b", "No.", ",", "-", "二十",
]


def corpus(n=100_000, seed=18):
    rng = random.Random(seed)
    out = []
    for i in range(n):
        if i % 997 == 0:
            out.append("")
            continue
        k = rng.randint(1, 6)
        out.append(" ".join(rng.choice(WORDS) for _ in range(k)))
    return out
